#include "app/driver_commands.h"

#include "macro/macro_engine.h"
#include "platform/platform.h"
#include "util/strings.h"

namespace tulm {

namespace {

constexpr std::string_view kSwitch = " /C ";

// The engine also expands calls in the text that a define brought in, so
// every call in the value gets the escape "@" and comes out as written: a
// folder named "x@LoStr{AB}" must not send the scan to "xab".
std::string EscapeCalls(const PString& value, const MacroEngine& engine) {
  PString upper = UpperStr(value);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    for (const auto& function : engine.Functions->Items()) {
      PString call = UpperStr(function->Name.Text()) + "{";
      if (call.size() > 1 && upper.view().substr(i, call.size()) == call.view()) {
        out += '@';
        break;
      }
    }
    out += static_cast<char>(value[i]);
  }
  return out;
}

}  // namespace

std::string NestedRunCommand(const PString& program, const std::vector<PString>& parameters,
                             const PString& workFolder) {
  std::string command(kSwitch);
  command += platform::QuoteArgument(program.view());
  for (const PString& parameter : parameters) {
    command += ' ';
    command += platform::QuoteArgument(parameter.view());
  }
  command += ' ';
  command += platform::QuoteArgument(workFolder.str() + "*.*");
  return command;
}

bool ExpandScanCommand(const PString& scanCommand, const PString& workFolder, PString& command) {
  std::string folder = platform::QuoteArgument(WithoutBackslash(workFolder).view());
  std::string text = std::string(kSwitch) + scanCommand.str();
  if (folder.size() > PString::kMax || text.size() > PString::kMax) return false;
  MacroEngine engine;
  std::string value = EscapeCalls(PString(folder), engine);
  if (value.size() > PString::kMax) return false;
  engine.Define("@Folder", PString(value));
  command = PString(text);
  return engine.ExpandChecked(command);
}

}  // namespace tulm

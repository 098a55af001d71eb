#include "app/driver_commands.h"

#include "macro/macro_engine.h"
#include "platform/platform.h"
#include "util/strings.h"

namespace tulm {

namespace {
constexpr std::string_view kSwitch = " /C ";
}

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
  engine.Define("@Folder", PString(folder));
  command = PString(text);
  return engine.ExpandChecked(command);
}

}  // namespace tulm

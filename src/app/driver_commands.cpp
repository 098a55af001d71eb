/*
 * Assembles the interpreter command texts for two kinds of child run, this program on a work
 * folder and a scan command, and starts neither itself.
 */
#include "app/driver_commands.h"

#include "app/command_line.h"
#include "macro/literal_word.h"
#include "macro/macro_engine.h"
#include "platform/platform.h"
#include "util/strings.h"

namespace tulm {

std::string NestedRunCommand(std::string_view program, const std::vector<PString>& parameters,
                             const PString& workFolder, const PString& report) {
  std::string command(platform::kInterpreterSwitch);
  command += platform::QuoteArgument(program);
  for (const PString& parameter : parameters) {
    command += ' ';
    command += platform::QuoteArgument(parameter.view());
  }
  command += ' ';
  // Switch and path are joined before quoting, so a report path with a space stays one argument.
  command += platform::QuoteArgument(std::string(kNestedRunSwitch) + "=" + report.str());
  // The work folder is an operand whatever its name looks like.
  command += " -- ";
  command += platform::QuoteArgument(workFolder.str() + "*.*");
  return command;
}

bool ExpandScanCommand(const PString& scanCommand, const PString& workFolder, PString& command) {
  const PString folder = WithoutBackslash(workFolder);
  const std::string word = platform::QuoteArgument(folder.view());
  const std::string text = std::string(platform::kInterpreterSwitch) + scanCommand.str();
  // Measured while both are still std::string, since a PString holds at most kMax characters;
  // command is untouched on this return.
  if (word.size() > PString::kMax || text.size() > PString::kMax) return false;
  MacroEngine engine;
  command = PString(text);
  // The comparison is true only when quoting changed the folder's text.
  return ExpandWithWord(engine, "@Folder", word, word != folder.view(), command);
}

}  // namespace tulm

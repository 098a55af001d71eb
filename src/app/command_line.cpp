#include "app/command_line.h"

#include <cctype>

namespace tulm {

namespace {

bool SameSwitch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// "/x" or "-x", in any case.
bool IsLetterSwitch(std::string_view p, char letter) {
  return p.size() == 2 && (p[0] == '/' || p[0] == '-') &&
         std::tolower(static_cast<unsigned char>(p[1])) == letter;
}

bool IsHelp(std::string_view p) {
  return SameSwitch(p, "--help") || IsLetterSwitch(p, 'h') || p == "/?";
}

bool IsVersion(std::string_view p) {
  return SameSwitch(p, "--version");
}

// Sets the flag a switch stands for; false when it is none.
bool ApplySwitch(std::string_view p, CommandLine& line) {
  if (IsLetterSwitch(p, 'r')) {
    line.Recurse = true;
  } else if (IsLetterSwitch(p, 'n')) {
    line.Nested = true;
  } else if (IsLetterSwitch(p, 'k')) {
    line.NoKeepTime = true;
  } else if (IsLetterSwitch(p, 'l')) {
    line.List = true;
  } else if (IsLetterSwitch(p, 'j')) {
    line.JobsSwitch = true;
  } else if (SameSwitch(p, kNestedRunSwitch)) {
    line.NestedRun = true;
  } else if (p.size() > kNestedRunSwitch.size() + 1 &&
             SameSwitch(p.substr(0, kNestedRunSwitch.size()), kNestedRunSwitch) &&
             p[kNestedRunSwitch.size()] == '=') {
    line.NestedRun = true;
    line.NestedReport = std::string(p.substr(kNestedRunSwitch.size() + 1));
  } else {
    return false;
  }
  return true;
}

bool LooksLikeSwitch(std::string_view p) {
  return !p.empty() && (p[0] == '-' || p[0] == '/');
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& params) {
  CommandLine line;
  const std::size_t count = params.size();
  // Where "--" stands (count when it does not).
  std::size_t endOfSwitches = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (params[i] == "--") {
      endOfSwitches = i;
      break;
    }
  }
  // Help and version win wherever they stand before "--", even among too
  // many parameters: the user asked what to type.
  for (std::size_t i = 0; i < endOfSwitches; ++i) {
    if (IsHelp(params[i])) return line.action = CommandLine::Action::Help, line;
    if (IsVersion(params[i])) return line.action = CommandLine::Action::Version, line;
  }
  if (count == 0 || count > static_cast<std::size_t>(kMaxParameters) ||
      (endOfSwitches != count && endOfSwitches + 2 != count)) {
    line.action = CommandLine::Action::Usage;
    return line;
  }
  for (std::size_t i = 0; i + 1 < count && i < endOfSwitches; ++i) {
    if (ApplySwitch(params[i], line) || !LooksLikeSwitch(params[i])) continue;
    // Any other word before the mask is passed over, as it always was.
    if (line.Unknown.empty()) line.Unknown = params[i];
  }
  line.Mask = params.back();
  // A switch in the mask's place still counts as a switch, unless "--" said
  // that it is a name.
  if (endOfSwitches == count) line.MaskIsSwitch = ApplySwitch(line.Mask, line);
  if (!line.Unknown.empty()) line.action = CommandLine::Action::UnknownSwitch;
  return line;
}

std::vector<std::string> NestedRunSwitches(const CommandLine& line) {
  std::vector<std::string> switches;
  if (line.Recurse) switches.emplace_back("/r");
  if (line.Nested) switches.emplace_back("/n");
  if (line.NoKeepTime) switches.emplace_back("/k");
  return switches;
}

}  // namespace tulm

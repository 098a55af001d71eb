/*
 * Turns the raw parameters into one CommandLine in three passes: find the "--", look before it for
 * help or version, then read switches and operands from left to right. The helpers for letters and
 * long names write straight into the result and tell by their return value whether they knew the
 * switch, so recording an unknown one is left to the main loop. NestedRunSwitches goes the other
 * way and spells parsed settings out as parameters that this parser reads back.
 */
#include "app/command_line.h"

#include <cctype>
#include <optional>

namespace tulm {

namespace {

char Lower(char c) {
  // std::tolower is undefined for negative values other than EOF, and a byte above 127 is negative
  // where char is signed.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameSwitch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Plain decimal digits, few enough for any count of jobs; nothing else.
std::optional<int> JobsNumber(std::string_view p) {
  // At most six digits keep n at 999999 or less, so the int cannot overflow. Zero passes and
  // equals kJobsPerCore, so "-j0" means the same as "-j".
  if (p.empty() || p.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Sets the flag a switch letter stands for; false when it is none. Help
// and jobs are told by the caller.
bool ApplyLetter(char letter, CommandLine& line) {
  switch (Lower(letter)) {
    case 'r':
      line.Recurse = true;
      return true;
    case 'n':
      line.Nested = true;
      return true;
    case 'k':
      line.NoKeepTime = true;
      return true;
    case 'l':
      line.List = true;
      return true;
    case 'q':
      line.Quiet = true;
      line.Verbose = false;
      return true;
    case 'v':
      line.Verbose = true;
      line.Quiet = false;
      return true;
    default:
      return false;
  }
}

bool ApplyLongSwitch(std::string_view p, CommandLine& line) {
  // The assignment yields true, so one statement sets the flag and reports the match.
  if (SameSwitch(p, "--recursive")) return line.Recurse = true;
  if (SameSwitch(p, "--nested")) return line.Nested = true;
  if (SameSwitch(p, "--no-keep-time")) return line.NoKeepTime = true;
  if (SameSwitch(p, "--list") || SameSwitch(p, "--dry-run")) return line.List = true;
  if (SameSwitch(p, "--quiet")) return ApplyLetter('q', line);
  if (SameSwitch(p, "--verbose")) return ApplyLetter('v', line);
  if (SameSwitch(p, kNestedRunSwitch)) return line.NestedRun = true;
  return false;
}

bool IsHelp(std::string_view p) {
  return SameSwitch(p, "--help") || SameSwitch(p, "-h") || SameSwitch(p, "/h") || p == "/?";
}

bool IsVersion(std::string_view p) {
  return SameSwitch(p, "--version");
}

// A run of switch letters behind one "-" ("-rn", "-rj4"): each one known,
// a "j" last of them, with its number or none. Help is told before.
bool ApplyBundle(std::string_view letters, CommandLine& line, bool& wantsJobsNumber) {
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (Lower(letters[i]) == 'j') {
      std::string_view rest = letters.substr(i + 1);
      // With nothing behind the "j", one job per core is set for now and the caller looks for a
      // number in the next parameter. "-rj4" has the rest "4" and is settled here; "-j4r" has the
      // rest "4r" and is refused.
      if (rest.empty()) {
        line.Jobs = CommandLine::kJobsPerCore;
        wantsJobsNumber = true;
        return true;
      }
      std::optional<int> n = JobsNumber(rest);
      if (!n) return false;
      line.Jobs = *n;
      return true;
    }
    if (!ApplyLetter(letters[i], line)) return false;
  }
  return true;
}

// Help anywhere before "--", or a bundle holding "h", asks for the usage.
bool AsksForHelp(std::string_view p) {
  if (IsHelp(p)) return true;
  if (p.size() < 2 || p[0] != '-' || p[1] == '-') return false;
  for (char c : p.substr(1)) {
    if (Lower(c) == 'h') return true;
    if (Lower(c) == 'j') return false;  // what follows is its number
  }
  return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& params, bool slashStartsPaths) {
  CommandLine line;
  const std::size_t count = params.size();
  std::size_t endOfSwitches = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (params[i] == "--") {
      endOfSwitches = i;
      break;
    }
  }
  // Help and version win wherever they stand before "--": the user asked
  // what to type.
  for (std::size_t i = 0; i < endOfSwitches; ++i) {
    // No switch has been applied yet, so all but the action keeps its default. This pass knows
    // nothing of values: "--log -h" asks for help, while "--log=-h" names a file.
    if (IsVersion(params[i])) return line.action = CommandLine::Action::Version, line;
    if (AsksForHelp(params[i])) return line.action = CommandLine::Action::Help, line;
  }

  auto unknown = [&line](const std::string& p) {
    if (line.Unknown.empty()) line.Unknown = p;
  };
  for (std::size_t i = 0; i < endOfSwitches; ++i) {
    const std::string& p = params[i];
    bool wantsJobsNumber = false;
    if (p.size() > 2 && p[0] == '-' && p[1] == '-') {
      std::string_view name(p);
      // Without "=" this is npos, and substr(0, npos) is the whole name, so the same comparisons
      // serve "--to zip" and "--to=zip".
      const std::size_t equals = name.find('=');
      std::string* value = nullptr;
      if (SameSwitch(name.substr(0, equals), "--config")) value = &line.Config;
      if (SameSwitch(name.substr(0, equals), "--to")) value = &line.TargetType;
      if (SameSwitch(name.substr(0, equals), "--log")) value = &line.Log;
      if (SameSwitch(name.substr(0, equals), "--report")) value = &line.Report;
      if (equals != std::string_view::npos &&
          SameSwitch(name.substr(0, equals), kNestedRunSwitch)) {
        // Only the form with "=" comes here; a bare marker reaches ApplyLongSwitch and sets
        // NestedRun without a path.
        line.NestedRun = true;
        line.NestedReport = std::string(name.substr(equals + 1));
        if (line.NestedReport.empty()) unknown(p);
      } else if (value) {
        // Its value behind "=", else the next parameter, whatever it is.
        if (equals != std::string_view::npos)
          *value = std::string(name.substr(equals + 1));
        else if (i + 1 < endOfSwitches)
          *value = params[++i];
        if (value->empty()) unknown(p);
      } else if (SameSwitch(name.substr(0, equals), "--jobs")) {
        // Unlike "-j", the long form never takes the next parameter: in "--jobs 4" the 4 becomes
        // an operand.
        if (equals == std::string_view::npos) {
          line.Jobs = CommandLine::kJobsPerCore;
        } else if (std::optional<int> n = JobsNumber(name.substr(equals + 1))) {
          line.Jobs = *n;
        } else {
          unknown(p);
        }
      } else if (!ApplyLongSwitch(name, line)) {
        // A flag given a value, such as "--quiet=1", ends here too, because its whole text is
        // compared.
        unknown(p);
      }
    } else if (p.size() > 1 && p[0] == '-') {
      if (!ApplyBundle(std::string_view(p).substr(1), line, wantsJobsNumber)) unknown(p);
    } else if (p.size() == 2 && p[0] == '/' && Lower(p[1]) == 'j') {
      line.Jobs = CommandLine::kJobsPerCore;
      wantsJobsNumber = true;
    } else if (p.size() == 2 && p[0] == '/' && ApplyLetter(p[1], line)) {
      // a slash switch
    } else if (!p.empty() && p[0] == '/' && !slashStartsPaths) {
      unknown(p);
    } else {
      // A lone "-" and an empty parameter are operands as well.
      line.Operands.push_back(p);
    }
    // "-j 4": the number is the next parameter when it is one.
    if (wantsJobsNumber && i + 1 < endOfSwitches) {
      // "-j 4 a.zip" gives four jobs, and the extra step keeps the 4 from becoming an operand. In
      // "-j a.zip" the name is no number, so it stays for the next round.
      if (std::optional<int> n = JobsNumber(params[i + 1])) {
        line.Jobs = *n;
        ++i;
      }
    }
  }
  // Without a "--" this starts at count + 1 and adds nothing.
  for (std::size_t i = endOfSwitches + 1; i < count; ++i) line.Operands.push_back(params[i]);

  if (!line.Unknown.empty())
    line.action = CommandLine::Action::UnknownSwitch;
  else if (line.Operands.empty())
    line.action = CommandLine::Action::Usage;
  return line;
}

std::vector<std::string> NestedRunSwitches(const CommandLine& line) {
  std::vector<std::string> switches;
  if (line.Recurse) switches.emplace_back("/r");
  if (line.Nested) switches.emplace_back("/n");
  if (line.NoKeepTime) switches.emplace_back("/k");
  if (line.Quiet) switches.emplace_back("--quiet");
  if (line.Verbose) switches.emplace_back("--verbose");
  // The "=" form keeps a value in one parameter, so one that begins with "-" is not read as a
  // switch.
  if (!line.Config.empty()) switches.push_back("--config=" + line.Config);
  if (!line.TargetType.empty()) switches.push_back("--to=" + line.TargetType);
  if (!line.Log.empty()) switches.push_back("--log=" + line.Log);
  if (!line.Report.empty()) switches.push_back("--report=" + line.Report);
  return switches;
}

}  // namespace tulm

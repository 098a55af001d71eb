#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tulm {

// The switch with which a run started inside a work folder is told that it
// is nested: it prints no banner and no summary. Never an operand, so it
// cannot be mistaken for a file name. Written "--nested-run=path", it names
// the file into which the run writes its counts for the run that started it.
inline constexpr std::string_view kNestedRunSwitch = "--nested-run";

// What the parameters ask for. Every parameter that is not a switch is an
// operand: a mask, a file or a folder.
struct CommandLine {
  enum class Action {
    Convert,        // convert (or, with List, list) what the operands name
    Help,           // --help, -h or /? anywhere among the switches
    Version,        // --version anywhere among the switches
    Usage,          // no operand
    UnknownSwitch,  // a parameter that looks like a switch but is none
  };
  // -j or --jobs without a number: one job per core.
  static constexpr int kJobsPerCore = 0;
  // No -j or --jobs given: the control file decides.
  static constexpr int kJobsUnset = -1;

  Action action = Action::Convert;
  bool Recurse = false;      // /r, -r, --recursive
  bool Nested = false;       // /n, -n, --nested
  bool NoKeepTime = false;   // /k, -k, --no-keep-time
  bool List = false;         // /l, -l, --list, --dry-run
  int Jobs = kJobsUnset;     // /j, -j [N], --jobs[=N]
  bool NestedRun = false;    // kNestedRunSwitch
  std::string NestedReport;  // the path after "--nested-run="
  // -q, --quiet: only mistakes and the summary; -v, --verbose: every
  // command and every archiver's output. The later of the two holds.
  bool Quiet = false;
  bool Verbose = false;
  // --config FILE: the control file; "" when not given.
  std::string Config;
  // --to TYPE: the section name of the target type; "" when not given.
  std::string TargetType;
  // --log FILE: the log every line goes to as well; "" when not given.
  std::string Log;
  // --report FILE: one JSON line per archive; "" when not given.
  std::string Report;
  // The operands, in the order given.
  std::vector<std::string> Operands;
  // The first unknown switch, for the report.
  std::string Unknown;
};

// Reads the parameters (without the program itself). Switches are matched
// whole and in any case: "/x", "-x", letters bundled behind one "-"
// ("-rn"), and the long "--name" forms. "--" ends the switches: every
// parameter after it is an operand. A parameter that begins with "/" and is
// no switch is an operand where paths begin with "/" (slashStartsPaths),
// else an unknown switch.
CommandLine ParseCommandLine(const std::vector<std::string>& params, bool slashStartsPaths);

// The parameters that hand a run's switches on to a nested run (its marker
// and the operand still to come). A list run never nests, and a nested run
// works with one job: the outer run already fills the cores.
std::vector<std::string> NestedRunSwitches(const CommandLine& line);

}  // namespace tulm

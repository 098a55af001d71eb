#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tulm {

// Room for every switch once, "--" and the mask: /r /n /k /l /j, the nested
// run's own marker, "--" and the mask.
inline constexpr int kMaxParameters = 8;

// The switch with which a run started inside a work folder is told that it
// is nested: it prints no banner and no summary. Never the mask, so it
// cannot be mistaken for a file name. Written "--nested-run=path", it names
// the file into which the run writes its counts for the run that started it.
inline constexpr std::string_view kNestedRunSwitch = "--nested-run";

// What the parameters ask for. The last parameter is always the mask, a
// switch standing there included (it then matches nothing).
struct CommandLine {
  enum class Action {
    Convert,        // convert (or, with List, list) what the mask matches
    Help,           // --help, -h or /? anywhere among the switches
    Version,        // --version anywhere among the switches
    Usage,          // no parameter, too many, or "--" not followed by the mask alone
    UnknownSwitch,  // a parameter before the mask that looks like a switch but is none
  };
  Action action = Action::Convert;
  bool Recurse = false;      // /r
  bool Nested = false;       // /n
  bool NoKeepTime = false;   // /k
  bool List = false;         // /l
  bool JobsSwitch = false;   // /j
  bool NestedRun = false;    // kNestedRunSwitch
  std::string NestedReport;  // the path after "--nested-run="
  // The mask as typed, and whether it is itself a switch (so it names no
  // file: on POSIX "/r" would be the root folder's "r").
  std::string Mask;
  bool MaskIsSwitch = false;
  // The first unknown switch, for the report.
  std::string Unknown;
};

// Reads the parameters (without the program itself). Switches are matched
// whole and in any case, each in its "/x" and "-x" spelling; "--" ends the
// switches, and the one parameter after it is the mask.
CommandLine ParseCommandLine(const std::vector<std::string>& params);

// The parameters that hand a run's switches on to a nested run (its marker
// and the mask still to come). A list run never nests, and a nested run
// works with one job: the outer run already fills the cores.
std::vector<std::string> NestedRunSwitches(const CommandLine& line);

}  // namespace tulm

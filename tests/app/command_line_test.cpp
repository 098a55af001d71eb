#include "app/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulm {
namespace {

using Action = CommandLine::Action;
using Params = std::vector<std::string>;

std::string Joined(const Params& params) {
  std::string s;
  for (const std::string& p : params) s += "<" + p + ">";
  return s;
}

// Every parameter that is no switch is an operand, in the order given;
// help and version win anywhere before "--".
TEST(ParseCommandLine, ActionsAndOperands) {
  struct Case {
    Params params;
    Action action;
    Params operands;  // for Convert
    std::string unknown = "";
  };
  const Case cases[] = {
      {{"*.arj"}, Action::Convert, {"*.arj"}},
      {{"A.ARJ", "B.ARJ", "C.ARJ"}, Action::Convert, {"A.ARJ", "B.ARJ", "C.ARJ"}},
      {{"/r", "dir", "-n", "x.lzh"}, Action::Convert, {"dir", "x.lzh"}},
      {{"-"}, Action::Convert, {"-"}},
      {{"--help", "*.arj"}, Action::Help, {}},
      {{"/r", "-H"}, Action::Help, {}},
      {{"/?"}, Action::Help, {}},
      {{"-rh"}, Action::Help, {}},
      {{"-x", "--help"}, Action::Help, {}},
      {{"*.arj", "--VERSION"}, Action::Version, {}},
      {{"--", "--help"}, Action::Convert, {"--help"}},
      // No operand: the usage.
      {{}, Action::Usage, {}},
      {{"-r"}, Action::Usage, {}},
      {{"--dry-run", "/j"}, Action::Usage, {}},
      {{"--"}, Action::Usage, {}},
      // After "--" every parameter is an operand, whatever it looks like.
      {{"--", "-x.arj", "/k", "--"}, Action::Convert, {"-x.arj", "/k", "--"}},
      {{"/r", "--nested-run", "--", "*.*"}, Action::Convert, {"*.*"}},
      // Unknown switches, the first one named.
      {{"-x", "*.arj"}, Action::UnknownSwitch, {}, "-x"},
      {{"/r", "-rx", "--bogus", "*.*"}, Action::UnknownSwitch, {}, "-rx"},
      {{"--recurse", "*.*"}, Action::UnknownSwitch, {}, "--recurse"},
      {{"--jobs=x", "*.*"}, Action::UnknownSwitch, {}, "--jobs=x"},
      {{"-j4x", "*.*"}, Action::UnknownSwitch, {}, "-j4x"},
      {{"--nested-run=", "*.*"}, Action::UnknownSwitch, {}, "--nested-run="},
      // Where paths begin with "/", a word that is no slash switch is a path.
      {{"/srv/a.arj", "/srv/b.arj"}, Action::Convert, {"/srv/a.arj", "/srv/b.arj"}},
      {{"/rn", "*.arj"}, Action::Convert, {"/rn", "*.arj"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    CommandLine line = ParseCommandLine(c.params, true);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::Convert) {
      EXPECT_EQ(line.Operands, c.operands);
    }
    EXPECT_EQ(line.Unknown, c.unknown);
  }
  // Where no path begins with "/", every such word is meant as a switch.
  CommandLine line = ParseCommandLine({"/srv/a.arj", "b.arj"}, false);
  EXPECT_EQ(line.action, Action::UnknownSwitch);
  EXPECT_EQ(line.Unknown, "/srv/a.arj");
  EXPECT_EQ(ParseCommandLine({"/R", "b.arj"}, false).action, Action::Convert);
}

TEST(ParseCommandLine, SwitchesInEverySpelling) {
  constexpr int kUnset = CommandLine::kJobsUnset;
  constexpr int kPerCore = CommandLine::kJobsPerCore;
  struct Case {
    Params params;
    bool recurse, nested, noKeepTime, list;
    int jobs;
    bool nestedRun;
    Params operands;
    std::string report = "";
  };
  const Case cases[] = {
      {{"/r", "-N", "-k", "*.*"}, true, true, true, false, kUnset, false, {"*.*"}},
      {{"--recursive", "--NESTED", "--no-keep-time", "x"},
       true,
       true,
       true,
       false,
       kUnset,
       false,
       {"x"}},
      {{"-rnk", "x"}, true, true, true, false, kUnset, false, {"x"}},
      {{"-l", "x"}, false, false, false, true, kUnset, false, {"x"}},
      {{"--list", "x"}, false, false, false, true, kUnset, false, {"x"}},
      {{"--dry-run", "x"}, false, false, false, true, kUnset, false, {"x"}},
      {{"--nested-run", "x"}, false, false, false, false, kUnset, true, {"x"}},
      {{"--Nested-Run=/w/1a2b3c4d.sum", "x"},
       false,
       false,
       false,
       false,
       kUnset,
       true,
       {"x"},
       "/w/1a2b3c4d.sum"},
      // Jobs: no number is one per core; a number after it is its count,
      // an operand that is no number is not taken.
      {{"/J", "x"}, false, false, false, false, kPerCore, false, {"x"}},
      {{"-j", "x"}, false, false, false, false, kPerCore, false, {"x"}},
      {{"-j", "3", "x"}, false, false, false, false, 3, false, {"x"}},
      {{"/j", "3", "x"}, false, false, false, false, 3, false, {"x"}},
      {{"-j4", "x"}, false, false, false, false, 4, false, {"x"}},
      {{"-rj", "2", "x"}, true, false, false, false, 2, false, {"x"}},
      {{"--jobs", "x"}, false, false, false, false, kPerCore, false, {"x"}},
      {{"--jobs=5", "x"}, false, false, false, false, 5, false, {"x"}},
      {{"--jobs", "5", "x"}, false, false, false, false, kPerCore, false, {"5", "x"}},
      {{"-j", "--", "7"}, false, false, false, false, kPerCore, false, {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    CommandLine line = ParseCommandLine(c.params, true);
    ASSERT_EQ(line.action, Action::Convert);
    EXPECT_EQ(line.Recurse, c.recurse);
    EXPECT_EQ(line.Nested, c.nested);
    EXPECT_EQ(line.NoKeepTime, c.noKeepTime);
    EXPECT_EQ(line.List, c.list);
    EXPECT_EQ(line.Jobs, c.jobs);
    EXPECT_EQ(line.NestedRun, c.nestedRun);
    EXPECT_EQ(line.Operands, c.operands);
    EXPECT_EQ(line.NestedReport, c.report);
  }
}

// A nested run gets the switches in effect once each, and never the list or
// jobs switch; whatever else was typed stays with the outer run.
TEST(NestedRunSwitches, CarryTheConversionSwitchesOnly) {
  struct Case {
    Params params;
    Params nested;
  };
  const Case cases[] = {
      {{"*.*"}, {}},
      {{"-r", "/R", "word", "/n", "-K", "/j", "*.*"}, {"/r", "/n", "/k"}},
      {{"-rn", "--jobs=3", "--", "-x.arj"}, {"/r", "/n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    EXPECT_EQ(NestedRunSwitches(ParseCommandLine(c.params, true)), c.nested);
  }
}

}  // namespace
}  // namespace tulm

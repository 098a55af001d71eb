#include "app/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulm {
namespace {

using Action = CommandLine::Action;

std::string Joined(const std::vector<std::string>& params) {
  std::string s;
  for (const std::string& p : params) s += "<" + p + ">";
  return s;
}

TEST(ParseCommandLine, ActionsAndMask) {
  struct Case {
    std::vector<std::string> params;
    Action action;
    std::string mask;  // for Convert
  };
  const Case cases[] = {
      {{"*.arj"}, Action::Convert, "*.arj"},
      {{"--help", "*.arj"}, Action::Help, ""},
      {{"/r", "-H"}, Action::Help, ""},
      {{"/?"}, Action::Help, ""},
      {{"/r", "/n", "/k", "/l", "/j", "x", "y", "--help", "z"}, Action::Help, ""},
      {{"*.arj", "--VERSION"}, Action::Version, ""},
      {{}, Action::Usage, ""},
      {{"/r", "/n", "/k", "/l", "/j", "--nested-run", "--", "*.*"}, Action::Convert, "*.*"},
      {{"/r", "/n", "/k", "/l", "/j", "--nested-run", "x", "--", "*.*"}, Action::Usage, ""},
      // "--" ends the switches: what follows is the mask, whatever it looks like.
      {{"--", "-x.arj"}, Action::Convert, "-x.arj"},
      {{"--", "--help"}, Action::Convert, "--help"},
      {{"/r", "--", "/k"}, Action::Convert, "/k"},
      {{"--"}, Action::Usage, ""},
      {{"--", "a", "b"}, Action::Usage, ""},
      {{"/r", "--"}, Action::Usage, ""},
      // A word that looks like no switch is passed over; one that does is not.
      {{"word", "*.arj"}, Action::Convert, "*.arj"},
      {{"-x", "*.arj"}, Action::UnknownSwitch, ""},
      {{"/rn", "*.arj"}, Action::UnknownSwitch, ""},
      {{"/srv/a.arj", "/srv/b.arj"}, Action::UnknownSwitch, ""},
      // The last parameter is the mask even when it looks like a switch.
      {{"-x"}, Action::Convert, "-x"},
      {{"*.arj", "/r"}, Action::Convert, "/r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    CommandLine line = ParseCommandLine(c.params);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::Convert) {
      EXPECT_EQ(line.Mask, c.mask);
    }
  }
}

TEST(ParseCommandLine, SwitchesInBothSpellingsAndAnyCase) {
  struct Case {
    std::vector<std::string> params;
    bool recurse, nested, noKeepTime, list, jobs, nestedRun, maskIsSwitch;
    std::string report = "";
  };
  const Case cases[] = {
      {{"/r", "-N", "-k", "*.*"}, true, true, true, false, false, false, false},
      {{"-l", "/J", "*.*"}, false, false, false, true, true, false, false},
      {{"--nested-run", "*.*"}, false, false, false, false, false, true, false},
      {{"--Nested-Run=/w/1a2b3c4d.sum", "*.*"},
       false,
       false,
       false,
       false,
       false,
       true,
       false,
       "/w/1a2b3c4d.sum"},
      // A lone switch sets its flag and names no file; after "--" it is a name.
      {{"/R"}, true, false, false, false, false, false, true},
      {{"*.*", "-n"}, false, true, false, false, false, false, true},
      {{"--", "-r"}, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    CommandLine line = ParseCommandLine(c.params);
    ASSERT_EQ(line.action, Action::Convert);
    EXPECT_EQ(line.Recurse, c.recurse);
    EXPECT_EQ(line.Nested, c.nested);
    EXPECT_EQ(line.NoKeepTime, c.noKeepTime);
    EXPECT_EQ(line.List, c.list);
    EXPECT_EQ(line.JobsSwitch, c.jobs);
    EXPECT_EQ(line.NestedRun, c.nestedRun);
    EXPECT_EQ(line.MaskIsSwitch, c.maskIsSwitch);
    EXPECT_EQ(line.NestedReport, c.report);
  }
}

TEST(ParseCommandLine, UnknownSwitchNamesTheFirst) {
  CommandLine line = ParseCommandLine({"/r", "-x", "/y", "*.*"});
  EXPECT_EQ(line.action, Action::UnknownSwitch);
  EXPECT_EQ(line.Unknown, "-x");
}

// A nested run gets the switches in effect once each, and never the list or
// jobs switch; whatever else was typed stays with the outer run.
TEST(NestedRunSwitches, CarryTheConversionSwitchesOnly) {
  struct Case {
    std::vector<std::string> params;
    std::vector<std::string> nested;
  };
  const Case cases[] = {
      {{"*.*"}, {}},
      {{"-r", "/R", "word", "/n", "-K", "/j", "*.*"}, {"/r", "/n", "/k"}},
      {{"/n", "--", "-x.arj"}, {"/n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    EXPECT_EQ(NestedRunSwitches(ParseCommandLine(c.params)), c.nested);
  }
}

}  // namespace
}  // namespace tulm

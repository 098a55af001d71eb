// The installed program: `cmake --install` of this build into a temporary
// prefix, run through its bin/ link; and the Debian package of this build.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace tulm::test {
namespace {

// Every test gets an install of its own: SetUp runs before each one and copies what the build
// folder already holds into a fresh temporary prefix. Nothing is compiled here, so the build must
// be finished first.
class Installed : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here, like the failed ASSERT below, keeps the test body from running, so the bodies
    // can count on a complete install.
    if (!HaveTool("cmake")) GTEST_SKIP() << "needs cmake, which is missing";
    CommandResult r = RunCommand("cmake --install " + ShellQuote(BuildDir().string()) +
                                 " --prefix " + ShellQuote(prefix_.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // Members are initialised in the order they are declared: prefix_ is made from tmp_, and link_
  // from prefix_, so this order must stay.
  ScopedTempDir tmp_;
  // The space makes a path that reaches a shell unquoted fall into two words, so a missing quote
  // shows up as a failure.
  fs::path prefix_ = tmp_.path() / "prefix with space";
  fs::path link_ = prefix_ / "bin/tulm";
};

TEST_F(Installed, ProgramAndItsFilesStandTogetherBehindALink) {
  // The comparison is exact: a file newly shipped in this folder has to be added here too.
  EXPECT_EQ(ListTree(prefix_ / "lib/tulm"),
            (std::vector<std::string>{"archives.ini", "tulm", "tulm.ctl"}));
  // symlink_status looks at the link itself; status would follow it and report the program behind
  // it.
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link_)));
  // The target is relative to bin/, so the link still holds when the whole prefix is moved.
  EXPECT_EQ(fs::read_symlink(link_), fs::path("../lib/tulm/tulm"));
  EXPECT_EQ(ReadFile(prefix_ / "lib/tulm/tulm.ctl"), ReadFile(DataDir() / "tulm.ctl"));
  EXPECT_EQ(ReadFile(prefix_ / "lib/tulm/archives.ini"), ReadFile(DataDir() / "archives.ini"));
  EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/man/man1/tulm.1"));

  // Started through the link, it finds its control file beside the real
  // program: a mask that matches nothing is a normal, silent run.
  fs::path empty = tmp_.path() / "empty";
  fs::create_directories(empty);
  CommandResult r =
      RunCommand(ShellQuote(link_.string()) + " " + ShellQuote((empty / "*.*").string()), empty);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("not found"), std::string::npos) << r.output;
}

TEST_F(Installed, ConvertsThroughTheLinkWithTheShippedDefinitions) {
  for (const char* tool : {"7z", "zip", "unzip"})
    if (!HaveTool(tool)) GTEST_SKIP() << "needs the archiver " << tool << ", which is missing";
  fs::path folder = tmp_.path() / "data";
  fs::path source = folder / "OLD.ARJ";
  WriteFile(source, ReadFile(FixturesDir() / "made/arj/default.arj"));
  SetFileMode(source, 0644);

  // The prefix's bin/ comes first in PATH, so the bare name finds the installed link, and the rest
  // of PATH stays for the archivers. The single quotes hand the mask to the program unexpanded.
  CommandResult r =
      RunCommand("tulm '*.*'", folder,
                 {"PATH=" + (prefix_ / "bin").string() + ":" + std::string(getenv("PATH"))});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[OLD.ARJ] -> [OLD.zip] done!"), std::string::npos) << r.output;
  // One name in the whole tree means that the source is gone and no work file is left behind.
  EXPECT_EQ(ListTree(folder), std::vector<std::string>{"OLD.zip"});
  CommandResult t = RunCommand("unzip -tqq OLD.zip", folder);
  EXPECT_EQ(t.exitCode, 0) << t.output;
}

TEST_F(Installed, ManualPageRendersWithoutWarnings) {
  if (!HaveTool("man")) GTEST_SKIP() << "needs man (man-db), which is missing";
  std::string page = ShellQuote((prefix_ / "share/man/man1/tulm.1").string());
  // The order of the redirections matters: stderr is first sent to where stdout goes, then stdout
  // alone is dropped, which leaves just the warnings. The other way round both would be lost.
  CommandResult warnings = RunCommand("man --warnings -l " + page + " 2>&1 >/dev/null");
  EXPECT_EQ(warnings.exitCode, 0);
  EXPECT_EQ(warnings.output, "");
  // A fixed width keeps the 49-character synopsis on one line, as the search below needs, whatever
  // the terminal.
  CommandResult text = RunCommand("man -l " + page + " 2>/dev/null", {}, {"MANWIDTH=80"});
  EXPECT_EQ(text.exitCode, 0) << text.output;
  for (const char* part : {"NAME", "SYNOPSIS", "tulm [/r] [/n] [/k] [/l] [/j [N]] [--] operand...",
                           "ENVIRONMENT", "EXIT STATUS"})
    EXPECT_NE(text.output.find(part), std::string::npos) << part << "\n" << text.output;
}

// The programs the shipped definitions' commands start: the first word of
// each command of a line (after ;, &&, ||, |, $( and the shell's keywords),
// leaving out the shell's own commands.
std::set<std::string> ProgramsOfShippedDefinitions() {
  // A word missing from this set counts as a program, and the package test then looks for a
  // package that owns it.
  static const std::set<std::string> kShellOwn = {
      "set",  "exit", "echo", "test", "[",  "cd",   "true",  "false", ":",    "if",
      "then", "else", "elif", "fi",   "do", "done", "while", "for",   "case", "esac"};
  std::set<std::string> programs;
  std::istringstream in(ReadFile(DataDir() / "archives.ini"));
  const std::regex command("^(extract|add|test|list)=(.*)$");
  // Quotes are not understood: a separator inside a quoted string cuts the command as well. The
  // word boundaries keep "do" from cutting "done".
  const std::regex separator(R"(;|&&|\|\||\||\$\(|\(|\)|\b(then|else|do)\b)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, command)) continue;
    // The token iterator points into this string, so it needs a name and must outlive the loop.
    const std::string text = m[2];
    // Index -1 yields the pieces between the separators. "cd x && zip -r a . || exit 1" gives "cd
    // x", "zip -r a ." and "exit 1", of which only zip is kept.
    for (std::sregex_token_iterator it(text.begin(), text.end(), separator, -1), end; it != end;
         ++it) {
      std::istringstream words(*it);
      std::string word;
      while (words >> word && (word == "!" || word == "if")) {
      }
      // An empty piece has no command; a variable, a quoted string, an option or a redirection
      // gives no program name to look up.
      if (word.empty() || word[0] == '$' || word[0] == '"' || word[0] == '-' || word[0] == '>' ||
          word[0] == '<' || kShellOwn.count(word))
        continue;
      programs.insert(word);
    }
  }
  return programs;
}

// The package from `cpack -G DEB`: its layout and control data, lintian's
// verdict when lintian is there, and, as root, a real install through dpkg,
// a conversion through /usr/bin/tulm and the removal, which leaves the
// configuration files in /etc/tulm as dpkg always does.
TEST(DebianPackage, BuildsInstallsConvertsAndRemoves) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
    if (!HaveTool(tool)) GTEST_SKIP() << "needs " << tool << ", which is missing";
  ScopedTempDir tmp;
  fs::path out = tmp.path() / "package";
  // cpack takes its configuration from the build folder it is run in; -B keeps the package out of
  // that folder.
  CommandResult built = RunCommand("cpack -G DEB -B " + ShellQuote(out.string()), BuildDir());
  ASSERT_EQ(built.exitCode, 0) << built.output;
  fs::path deb;
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << built.output;
  // The version may hold digits and dots only: tulm_1.2_amd64.deb passes, tulm_1.2-1_amd64.deb
  // does not.
  EXPECT_TRUE(std::regex_match(deb.filename().string(), std::regex("tulm_[0-9.]+_[a-z0-9]+\\.deb")))
      << deb;
  const std::string quoted = ShellQuote(deb.string());

  CommandResult listing = RunCommand("dpkg-deb -c " + quoted);
  ASSERT_EQ(listing.exitCode, 0) << listing.output;
  // The leading space and the closing newline pin the whole path, so the program's entry cannot be
  // satisfied by the line for tulm.ctl.
  for (const char* entry :
       {" ./usr/lib/tulm/tulm\n", " ./usr/bin/tulm -> ../lib/tulm/tulm\n",
        " ./usr/lib/tulm/tulm.ctl -> /etc/tulm/tulm.ctl\n",
        " ./usr/lib/tulm/archives.ini -> /etc/tulm/archives.ini\n", " ./etc/tulm/tulm.ctl\n",
        " ./etc/tulm/archives.ini\n", " ./usr/share/man/man1/tulm.1.gz\n",
        " ./usr/share/doc/tulm/copyright\n", " ./usr/share/doc/tulm/README.md.gz\n"})
    EXPECT_NE(listing.output.find(entry), std::string::npos) << entry << listing.output;
  EXPECT_EQ(RunCommand("dpkg-deb -I " + quoted + " conffiles").output,
            "/etc/tulm/tulm.ctl\n/etc/tulm/archives.ini\n");
  std::string depends = RunCommand("dpkg-deb -f " + quoted + " Depends").output;
  // The name must be bounded on both sides, or "zip" would be found inside "unzip" and
  // "p7zip-full". A version such as "libc6 (>= 2)" is allowed by the space.
  for (const char* archiver : {"zip", "unzip", "p7zip-full", "arj", "unar", "libc6"})
    EXPECT_TRUE(std::regex_search(depends, std::regex(std::string("(^|, )") + archiver + "[ ,\n]")))
        << archiver << " in " << depends;
  // Every program the shipped definitions start comes with the package:
  // from a package it depends on or recommends, or from an essential one.
  const std::string wanted =
      depends + ", " + RunCommand("dpkg-deb -f " + quoted + " Recommends").output;
  const std::set<std::string> programs = ProgramsOfShippedDefinitions();
  // Without a lower bound, a parser that found nothing would leave the loop below empty and the
  // test passing.
  EXPECT_GE(programs.size(), 10u);
  for (const std::string& program : programs) {
    // dpkg-query prints "zip: /usr/bin/zip", and sed cuts that down to "zip". Only installed
    // packages are searched, so the machine running the test needs the archivers' packages.
    CommandResult owner =
        RunCommand("dpkg-query -S '*bin/" + program + "' 2>/dev/null | sed -n 's|: .*bin/" +
                   program + "$||p' | head -n 1");
    // A path shared by several packages lists them with commas; the first one is taken.
    std::string package = owner.output.substr(0, owner.output.find_first_of(",\n"));
    if (package.empty()) {
      ADD_FAILURE() << program << " comes from no installed package";
      continue;
    }
    // The format prints no newline, so the output is exactly "yes" for an essential package.
    const bool essential =
        RunCommand("dpkg-query -W -f='${Essential}' " + ShellQuote(package)).output == "yes";
    EXPECT_TRUE(essential || std::regex_search(wanted, std::regex("(^|, )" + package + "[ ,\n]")))
        << program << " (package " << package
        << ") is neither depended on nor recommended: " << wanted;
  }

  // Lintian takes a while; it runs while dpkg works.
  const bool lintian = HaveTool("lintian");
  const fs::path lintOut = tmp.path() / "lintian.txt";
  // The script is put together from optional parts and run once. Under set -e a failed lock, dpkg
  // -i or conversion ends it with a nonzero status.
  std::string script = "set -e\n";
  if (lintian)
    script += "lintian --fail-on error,warning " + quoted + " > " + ShellQuote(lintOut.string()) +
              " 2>&1 & lint=$!\n";
  // A removed package whose configuration files remain has the status "deinstall ok config-files",
  // which grep does not match, so an earlier run of this test does not prevent the next install.
  bool install = RunningAsRoot() && RunCommand(
                                        "dpkg-query -W -f='${Status}' tulm 2>/dev/null | "
                                        "grep -q 'install ok installed'")
                                            .exitCode != 0;
  fs::path folder = tmp.path() / "data";
  WriteFile(folder / "notes.txt", "some notes\n");
  ASSERT_EQ(RunCommand("gzip notes.txt", folder).exitCode, 0);
  // Descriptor 9 holds the lock until the script's shell ends. The trap removes the package if a
  // later step fails, and is cleared after the normal removal so that this is not done twice.
  if (install) {
    // Only one test run at a time may own the system's package.
    script +=
        "exec 9> /tmp/tulm-package-test.lock; flock -w 600 9\n"
        "dpkg -i " +
        quoted +
        " >/dev/null\n"
        "trap 'dpkg -r tulm >/dev/null' EXIT\n"
        "readlink /usr/bin/tulm; readlink /usr/lib/tulm/tulm.ctl\n"
        "(cd " +
        ShellQuote(folder.string()) +
        " && /usr/bin/tulm '*.*')\n"
        "(cd " +
        ShellQuote(folder.string()) +
        " && unzip -tqq notes.txt.zip)\n"
        "dpkg -r tulm >/dev/null; trap - EXIT\n"
        "test ! -e /usr/bin/tulm && test ! -e /usr/lib/tulm/tulm && test -f /etc/tulm/tulm.ctl\n"
        "echo removed\n";
  }
  // set -e does not notice a failing background job; wait fetches lintian's status, and as the
  // last command it becomes the script's own.
  if (lintian) script += "wait $lint && echo lintian passed\n";
  CommandResult r = RunCommand(script, {}, {}, 900);
  EXPECT_EQ(r.exitCode, 0) << r.output << ReadFile(lintOut);
  if (lintian) {
    EXPECT_NE(r.output.find("lintian passed\n"), std::string::npos) << ReadFile(lintOut);
  }
  // The skip comes last, so the layout, the dependencies and lintian's verdict are checked even
  // where nothing can be installed; a failure among them still fails the test.
  if (!install) {
    GTEST_SKIP() << (RunningAsRoot()
                         ? "a tulm package is installed on this machine already; it is left alone"
                         : "installing the package with dpkg needs root");
  }
  for (const char* line : {"../lib/tulm/tulm\n", "/etc/tulm/tulm.ctl\n",
                           "[notes.txt.gz] -> [notes.txt.zip] done!\n", "removed\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
}

}  // namespace
}  // namespace tulm::test

// One conversion run that every build must make the same way: the same
// lines and the same files, with an archiver that is the same program on
// every system (tests/tools/fake_arc.cpp) started through the build's own
// command interpreter. Its listings are read back from the command's output,
// so every archive's contents are checked too.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "portable_lines.h"
#include "test_support.h"

namespace tulm::test {
namespace {

constexpr char kHostile[] = "a&b %PATH% ^x.arj";

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    arc_ = bin_ / fs::path(TULM_FAKE_ARC).filename();
    fs::copy_file(TULM_FAKE_ARC, arc_);
    std::string ini;
    for (const char* type : {"ZIP", "ARJ"}) {
      std::string t = type;
      std::string hex = t == "ZIP" ? "5A495046414B450A" : "41524A46414B450A";
      std::string run = platform::QuoteArgument(arc_.string()) + " " + t;
      ini += "[" + t + "]\r\nextension=" + (t == "ZIP" ? "zip" : "arj") + "\r\nident=0," + hex +
             "\r\nextract=" + run + " x @ArcName\r\nadd=" + run + " a @ArcName\r\ntest=" + run +
             " t @ArcName\r\nlist=" + run + " l @ArcName\r\n";
    }
    ini_ = ini;
  }

  // An archive as fake_arc writes it; a name ending in "/" is a folder.
  static std::string Archive(const std::string& type,
                             const std::map<std::string, std::string>& files) {
    std::string out = type + "FAKE\n";
    for (const auto& [name, bytes] : files) {
      if (name.ends_with('/'))
        out += "D " + name.substr(0, name.size() - 1) + "\n";
      else
        out += "F " + name + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
    }
    return out;
  }

  std::vector<std::string> Lines(const std::string& output) const {
    return test::PortableLines(output, data_);
  }

  ScopedTempDir tmp_;
  fs::path bin_ = tmp_.path() / "bin";
  fs::path data_ = tmp_.path() / "data";
  fs::path arc_;
  std::string ini_;
};

TEST_F(ConversionTest, SameLinesAndFilesOnEveryBuild) {
  // One archive at a time, and several at once: the same lines and files.
  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("Jobs " + jobs);
    data_ = tmp_.path() / ("data-" + jobs);
    const std::string ctl =
        "Archives archives.ini\r\nFileList files.bbs\r\nNested yes\r\nJobs " + jobs + "\r\n";
    const fs::path exe = InstallTulm(bin_ / jobs, ctl, ini_);
    const std::string inner = Archive("ARJ", {{"inner.txt", "deep\n"}});
    // A folder inside, which the content check walks into.
    WriteFile(
        data_ / "one.arj",
        Archive("ARJ", {{"a.txt", "alpha\n"}, {"docs/b.txt", "beta\n"}, {"nest.arj", inner}}));
    WriteFile(data_ / kHostile, Archive("ARJ", {{"h.txt", "hostile\n"}}));
    WriteFile(data_ / "ro.arj", Archive("ARJ", {{"r.txt", "read-only\n"}}));
    SetFileMode(data_ / "ro.arj", 0444);
    // A folder where the new archive should go: the move fails.
    WriteFile(data_ / "stuck.arj", Archive("ARJ", {{"s.txt", "stuck\n"}}));
    fs::create_directories(data_ / "stuck.zip");
    WriteFile(data_ / "files.bbs",
              "one.arj    The first one\r\n"
              "\"a&b %PATH% ^x.arj\" A hostile name\r\n"
              "ro.arj     Read-only\r\n"
              "stuck.arj  Not moved\r\n");

    CommandResult r = RunCommand(
        platform::QuoteArgument(exe.string()) + " " + platform::QuoteArgument("*.arj"), data_);
    // The failed move makes the run end with a mistake.
    EXPECT_EQ(r.exitCode, 2) << r.output;
    std::vector<std::string> lines = Lines(r.output);
    const std::string banner = "Dorsk's archive converter v0.4";
    const std::string notice =
        "(c) Dorsk. Free to use and to pass on, with no warranty of any kind.";
    // The run, a nested run only in one.arj's work folder (the one folder
    // holding an archive to convert), and the summary.
    const std::vector<std::string> expected = {
        notice,
        "3 converted, 1 mistake, 0 passed over; 140 -> 147 bytes; inside archives: 1 converted, 0 "
        "mistakes, 0 passed over",
        banner,
        "[a&b %PATH% ^x.arj] -> [a&b %PATH% ^x.zip] done!",
        "[nest.arj] -> [nest.zip] done!",
        "[one.arj] -> [one.zip] done!",
        "[ro.arj] -> [ro.zip] done!",
        "[ro.arj] stays: read-only file",
        "failed: [<data>/stuck.arj] replacing mistake",
        "processing folder [<data>/<work>]",
        "processing folder [<data>]",
        "replacing mistake on [<data>/stuck.arj]: a folder stands there. next archive!",
    };
    EXPECT_EQ(Lines(r.output), expected) << r.output;

    // A read-only source is never erased, nor one whose new archive could
    // not be moved (and its work folder is gone); the others are replaced,
    // and the description file follows in its own order, with its CR LF
    // line ends.
    EXPECT_EQ(ListTree(data_),
              (std::vector<std::string>{"a&b %PATH% ^x.zip", "files.bbs", "one.zip", "ro.arj",
                                        "ro.zip", "stuck.arj", "stuck.zip/"}));
    EXPECT_EQ(ReadFile(data_ / "files.bbs"),
              "one.zip    The first one\r\n"
              "\"a&b %PATH% ^x.zip\" A hostile name\r\n"
              "ro.zip     Read-only\r\n"
              "stuck.arj  Not moved\r\n");
    EXPECT_EQ(ReadFile(data_ / "one.zip"),
              Archive("ZIP", {{"a.txt", "alpha\n"},
                              {"docs/", ""},
                              {"docs/b.txt", "beta\n"},
                              {"nest.zip", Archive("ZIP", {{"inner.txt", "deep\n"}})}}));
    EXPECT_EQ(ReadFile(data_ / "a&b %PATH% ^x.zip"), Archive("ZIP", {{"h.txt", "hostile\n"}}));
    EXPECT_EQ(ReadFile(data_ / "ro.zip"), Archive("ZIP", {{"r.txt", "read-only\n"}}));
    EXPECT_EQ(ReadFile(data_ / "ro.arj"), Archive("ARJ", {{"r.txt", "read-only\n"}}));
    EXPECT_EQ(ReadFile(data_ / "stuck.arj"), Archive("ARJ", {{"s.txt", "stuck\n"}}));
  }
}

// A name longer than any path may be (86 CJK letters are 258 bytes in
// UTF-8) can be neither converted nor passed over unseen: the run names it
// and ends with a mistake, and what is beside it is converted as usual.
TEST_F(ConversionTest, NamesTooLongForAPathAreReported) {
  std::string longName;
  for (int i = 0; i < 86; ++i) longName += "\xE6\xBC\xA2";
  const auto u8 = [](const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); };
  // Wine on a POSIX file system cuts such a name to 255 bytes instead of
  // refusing it.
  std::error_code ec;
  fs::create_directories(data_ / u8(longName), ec);
  bool held = false;
  for (const auto& e : fs::directory_iterator(data_, ec)) {
    const std::u8string name = e.path().filename().u8string();
    held = held || std::string(name.begin(), name.end()) == longName;
  }
  if (!held) GTEST_SKIP() << "the file system holds no name that long";
  WriteFile(data_ / u8(longName) / "inside.arj", Archive("ARJ", {{"i.txt", "in\n"}}));
  WriteFile(data_ / u8(longName + ".arj"), Archive("ARJ", {{"l.txt", "long\n"}}));
  WriteFile(data_ / "short.arj", Archive("ARJ", {{"s.txt", "short\n"}}));
  const fs::path exe = InstallTulm(bin_, "Archives archives.ini\r\nRecurse yes\r\n", ini_);

  CommandResult r = RunCommand(
      platform::QuoteArgument(exe.string()) + " " + platform::QuoteArgument("*.arj"), data_);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  std::vector<std::string> lines = Lines(r.output);
  for (const std::string& name : {longName, longName + ".arj"}) {
    const std::string line = "path too long on [<data>/" + name + "]. next archive!";
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << r.output;
  }
  const std::string converted = "[short.arj] -> [short.zip] done!";
  EXPECT_NE(std::find(lines.begin(), lines.end(), converted), lines.end()) << r.output;
  EXPECT_TRUE(fs::exists(data_ / u8(longName + ".arj")));
}

}  // namespace
}  // namespace tulm::test

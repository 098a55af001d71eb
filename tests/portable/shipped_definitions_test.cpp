// Real archives converted by the shipped tulm.ctl and archives.ini with real
// archivers: on POSIX the Debian ones the definitions name, on Windows 7-Zip
// alone (7z.exe on the PATH). Both builds must make the same new ZIPs (names,
// sizes, dates) and print the same lines, except where 7-Zip cannot do what
// the POSIX archivers do: it unpacks an ARJ made on Unix with wrong dates, so
// on Windows that archive must end as a mistake and stay as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/content_check.h"
#include "archivers/zip_directory.h"
#include "platform/platform.h"
#include "portable_lines.h"
#include "test_support.h"

namespace tulm::test {
namespace {

#ifdef _WIN32
constexpr bool kSevenZipOnly = true;
#else
constexpr bool kSevenZipOnly = false;
#endif

// A member of a new ZIP: its name, size and time ("" for a folder, whose
// time is whenever it was unpacked).
struct ShippedMember {
  std::string name;
  std::uint64_t size = 0;
  std::string time;  // YYYY-MM-DD HH:MM:SS, UTC (the test runs with TZ=UTC)
  bool operator==(const ShippedMember&) const = default;
};

void PrintTo(const ShippedMember& m, std::ostream* os) {
  *os << "{" << m.name << ", " << m.size << ", " << m.time << "}";
}

// The members of a ZIP, sorted by name; a time is given to the even second
// below, as DOS times (all that some packers write) hold no odd seconds.
std::vector<ShippedMember> ZipMembers(const fs::path& zip) {
  Manifest manifest;
  std::vector<ShippedMember> out;
  if (!ReadZipDirectory(PString(zip.string()), manifest)) {
    out.push_back({"<no ZIP directory>", 0, ""});
    return out;
  }
  for (const Member& m : manifest.members) {
    ShippedMember s;
    s.name = m.path;
    if (m.kind == Member::Kind::Folder) {
      s.name += "/";
    } else {
      s.size = m.size;
      if (m.timeBase != TimeBase::None) s.time = TimeText(m.time - m.time % 2);
    }
    out.push_back(s);
  }
  std::sort(out.begin(), out.end(),
            [](const ShippedMember& a, const ShippedMember& b) { return a.name < b.name; });
  return out;
}

std::string MembersText(const std::vector<ShippedMember>& members) {
  std::string out;
  for (const ShippedMember& m : members)
    out += "  {\"" + m.name + "\", " + std::to_string(m.size) + ", \"" + m.time + "\"},\n";
  return out;
}

// The output's lines as PortableLines gives them, with the summary's byte
// counts as "<bytes>" (packers compress differently).
std::vector<std::string> ShippedLines(const std::string& output, const fs::path& data) {
  std::vector<std::string> lines = PortableLines(output, data);
  for (std::string& line : lines)
    line = std::regex_replace(line, std::regex("; [0-9,]+ -> [0-9,]+ bytes$"), "; <bytes>");
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ShippedDefinitions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSevenZipOnly) {
      const fs::path sevenZip = TULM_WINDOWS_7ZIP;
      if (sevenZip.empty() || !fs::exists(sevenZip))
        GTEST_SKIP() << "no 7-Zip for Windows (scripts/build-7zip-windows builds it)";
      fs::create_directories(tools_);
      fs::copy_file(sevenZip, tools_ / "7z.exe");
      const char* path = std::getenv("PATH");
      env_.push_back("PATH=" + tools_.string() + ";" + (path ? path : ""));
    } else {
      for (const char* tool : {"7z", "arj", "unar", "lsar", "bsdtar", "cabextract", "zip"})
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }

  ScopedTempDir tmp_;
  fs::path tools_ = tmp_.path() / "tools";
  std::vector<std::string> env_;
};

TEST_F(ShippedDefinitions, RealArchivesGiveTheSameZipsOnEveryBuild) {
  const fs::path fixtures = FixturesDir();
  const fs::path shipped = TulmBinary().parent_path();
  const std::string shippedCtl = ReadFile(shipped / "tulm.ctl");
  const std::string shippedIni = ReadFile(shipped / "archives.ini");
  const std::string broken = ReadFile(fixtures / "made/7z/lzma2.7z").substr(0, 300);

  // What each new ZIP must hold, on every build.
  const std::vector<ShippedMember> space7z = {
      {"big.txt", 21600, "2001-02-03 04:05:06"},
      {"data.bin", 2048, "2001-02-03 04:05:06"},
      {"empty.txt", 0, "2001-02-03 04:05:06"},
      {"noext", 28, "2001-02-03 04:05:06"},
      {"readme.txt", 71, "2001-02-03 04:05:06"},
      {"sub/", 0, ""},
      {"sub/deeper/", 0, ""},
      {"sub/deeper/deep.txt", 23, "2001-02-03 04:05:06"},
      {"sub/nested.txt", 22, "2001-02-03 04:05:06"},
      {"with space.txt", 35, "2001-02-03 04:05:06"},
  };
  const std::vector<ShippedMember> subdirLzh = {
      {"SUBDIR/", 0, ""},
      {"SUBDIR/SUBDIR2/", 0, ""},
      {"SUBDIR/SUBDIR2/HELLO.TXT", 12, "2010-01-01 00:00:00"},
  };
  const std::vector<ShippedMember> hostileCab = {
      {"t/", 0, ""},
      {"t/t.txt", 2, "2010-02-19 07:48:58"},
  };
  const std::vector<ShippedMember> roCab = {
      {"dir1/", 0, ""},
      {"dir1/file1", 60, "2010-12-17 20:42:12"},
      {"dir2/", 0, ""},
      {"dir2/file2", 78, "2010-12-17 20:42:12"},
      {"empty", 0, "2010-12-17 20:42:12"},
  };
  const std::vector<ShippedMember> gtarTar = {
      {"file_with_big_uid_gid", 119, "2016-11-21 22:25:58"},
  };
  const std::vector<ShippedMember> unixArj = {
      {"t/", 0, ""},
      {"t/t.txt", 2, "2010-02-19 06:48:58"},
  };

  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("Jobs " + jobs);
    const fs::path data = tmp_.path() / ("data-" + jobs);
    const fs::path exe = InstallTulm(tmp_.path() / ("bin-" + jobs),
                                     shippedCtl + "\r\nJobs " + jobs + "\r\n", shippedIni);
    fs::create_directories(data);
    fs::copy_file(fixtures / "made/7z/lzma2.7z", data / "with space.7z");
    fs::copy_file(fixtures / "real/lzh/lha213_subdir.lzh", data / "subdir.lzh");
    fs::copy_file(fixtures / "real/cab/t.cab", data / "a&b %PATH%.cab");
    fs::copy_file(fixtures / "real/cab/test_read_format_cab_1.cab", data / "ro.cab");
    SetFileMode(data / "ro.cab", 0444);
    fs::copy_file(fixtures / "real/tar/test_compat_gtar_2.tar", data / "gtar.tar");
    fs::copy_file(fixtures / "real/arj/t.arj", data / "unix.arj");
    WriteFile(data / "broken.7z", broken);
    const std::string list =
        "\"with space.7z\" Seven\r\n"
        "subdir.lzh       In folders\r\n"
        "\"a&b %PATH%.cab\" Hostile\r\n"
        "ro.cab           Read-only\r\n"
        "gtar.tar         Tape\r\n"
        "unix.arj         Made on Unix\r\n"
        "broken.7z        Damaged\r\n";
    WriteFile(data / "files.bbs", list);
    WriteFile(data / "descript.ion", list);

    CommandResult r =
        RunCommand(platform::QuoteArgument(exe.string()) + " " + platform::QuoteArgument("*.*"),
                   data, env_, 300);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    std::vector<std::string> expected = {
        "(c) Dorsk. Free to use and to pass on, with no warranty of any kind.",
        "Dorsk's archive converter v0.4",
        "processing folder [<data>]",
        "[a&b %PATH%.cab] -> [a&b %PATH%.zip] done!",
        "[gtar.tar] -> [gtar.zip] done!",
        "[ro.cab] -> [ro.zip] done!",
        "[ro.cab] stays: read-only file",
        "[subdir.lzh] -> [subdir.zip] done!",
        "[with space.7z] -> [with space.zip] done!",
        "extraction mistake on [<data>/broken.7z]. next archive!",
        "failed: [<data>/broken.7z] extraction mistake",
    };
    if (kSevenZipOnly) {
      expected.push_back("5 converted, 2 mistakes, 0 passed over; <bytes>");
      expected.push_back("failed: [<data>/unix.arj] contents differ");
      expected.push_back(
          "contents differ on [<data>/unix.arj]: t/t.txt: 2010-02-19 06:48:58 listed, "
          "2017-11-30 06:34:52 unpacked. next archive!");
    } else {
      expected.push_back("6 converted, 1 mistake, 0 passed over; <bytes>");
      expected.push_back("[unix.arj] -> [unix.zip] done!");
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> lines = ShippedLines(r.output, data);
    // Lines said under a mistake (the archiver's own words) differ between
    // archivers; the lines of the run itself may not.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.starts_with(" "); }),
                lines.end());
    EXPECT_EQ(lines, expected) << r.output;

    EXPECT_EQ(ZipMembers(data / "with space.zip"), space7z)
        << MembersText(ZipMembers(data / "with space.zip"));
    EXPECT_EQ(ZipMembers(data / "subdir.zip"), subdirLzh)
        << MembersText(ZipMembers(data / "subdir.zip"));
    EXPECT_EQ(ZipMembers(data / "a&b %PATH%.zip"), hostileCab)
        << MembersText(ZipMembers(data / "a&b %PATH%.zip"));
    EXPECT_EQ(ZipMembers(data / "ro.zip"), roCab) << MembersText(ZipMembers(data / "ro.zip"));
    EXPECT_EQ(ZipMembers(data / "gtar.zip"), gtarTar) << MembersText(ZipMembers(data / "gtar.zip"));

    // The damaged archive stays, and so does the one made on Unix where
    // only 7-Zip unpacks it; a read-only source is never erased.
    std::vector<std::string> tree = {"a&b %PATH%.zip", "broken.7z",  "descript.ion",
                                     "files.bbs",      "gtar.zip",   "ro.cab",
                                     "ro.zip",         "subdir.zip", "with space.zip"};
    std::string arjLine = "unix.arj         Made on Unix\r\n";
    if (kSevenZipOnly) {
      tree.push_back("unix.arj");
    } else {
      tree.push_back("unix.zip");
      arjLine = "unix.zip         Made on Unix\r\n";
      EXPECT_EQ(ZipMembers(data / "unix.zip"), unixArj)
          << MembersText(ZipMembers(data / "unix.zip"));
    }
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(ListTree(data), tree);
    EXPECT_EQ(ReadFile(data / "broken.7z"), broken);
    const std::string renamed =
        "\"with space.zip\" Seven\r\n"
        "subdir.zip       In folders\r\n"
        "\"a&b %PATH%.zip\" Hostile\r\n"
        "ro.zip           Read-only\r\n"
        "gtar.zip         Tape\r\n" +
        arjLine + "broken.7z        Damaged\r\n";
    EXPECT_EQ(ReadFile(data / "files.bbs"), renamed);
    EXPECT_EQ(ReadFile(data / "descript.ion"), renamed);
  }
}

}  // namespace
}  // namespace tulm::test

// The proof with Debian's real archivers: what the source's lister lists
// must come out of the extractor, and what was unpacked must be what the
// new archive holds, name for name and byte for byte. Each case is an
// archive the test makes; where a step must go wrong, the shipped template
// is changed to a flaky one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pipeline_fixture.h"
#include "test_support.h"

namespace tulm::test {
namespace {

bool ToolsPresent(const std::string& tools) {
  return RunCommand("for t in " + tools + "; do command -v $t >/dev/null || exit 1; done")
             .exitCode == 0;
}

// The shipped definitions with some keys changed: "7Z.extract" -> value.
std::string ShippedIniWith(const std::map<std::string, std::string>& changes) {
  std::string ini = ReadFile(DataDir() / "archives.ini");
  for (const auto& [where, value] : changes) {
    const std::size_t dot = where.find('.');
    const std::string section = "[" + where.substr(0, dot) + "]\n";
    const std::string key = "\n" + where.substr(dot + 1) + "=";
    std::size_t at = ini.find(section);
    EXPECT_NE(at, std::string::npos) << section;
    at = ini.find(key, at);
    EXPECT_NE(at, std::string::npos) << key;
    const std::size_t end = ini.find('\n', at + 1);
    ini.replace(at + key.size(), end - at - key.size(), value);
  }
  return ini;
}

// A DOS-made LZH (header level 0, stored), each member "name=bytes" with
// its name's bytes as given.
std::string DosLzh(const std::vector<std::pair<std::string, std::string>>& members) {
  auto crc16 = [](const std::string& bytes) {
    unsigned c = 0;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    }
    return c;
  };
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  // 2001-02-03 04:05:06 as a DOS time.
  const std::uint32_t when = (21u << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5) | 3u;
  std::string out;
  for (const auto& [name, data] : members) {
    std::string body = "-lh0-" + le(static_cast<std::uint32_t>(data.size()), 4) +
                       le(static_cast<std::uint32_t>(data.size()), 4) + le(when, 4) + "\x20" +
                       std::string(1, '\0') + std::string(1, static_cast<char>(name.size())) +
                       name + le(crc16(data), 2);
    unsigned sum = 0;
    for (unsigned char b : body) sum += b;
    out += std::string(1, static_cast<char>(body.size())) +
           std::string(1, static_cast<char>(sum & 0xFF)) + body + data;
  }
  return out + std::string(1, '\0');
}

class Proof : public testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsPresent("7z arj tar gzip zip unzip unar lsar bsdtar"))
      GTEST_SKIP() << "needs 7z, arj, tar, gzip, zip, unzip, unar, lsar and bsdtar";
  }

  void Install(const std::string& ini) {
    exe_ = InstallTulm(tmp_.path() / "bin", ReadFile(DataDir() / "tulm.ctl"), ini);
  }

  // Runs a shell command in the folder of the archives-to-be.
  void Make(const std::string& command) {
    fs::create_directories(src_);
    CommandResult r = RunCommand(command, src_, {"TZ=UTC"});
    ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
  }

  CommandResult Convert(const std::string& switches = "") {
    return RunCommand(
        ShellQuote(exe_.string()) + " " + switches + ShellQuote((src_ / "*.*").string()),
        tmp_.path(), {"TZ=UTC"}, 300);
  }

  // The names in a ZIP, as its central directory holds them.
  std::vector<std::string> ZipNames(const fs::path& zip) {
    CommandResult r = RunCommand("zipinfo -1 " + ShellQuote(zip.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1)
      names.push_back(r.output.substr(start, end - start));
    return names;
  }

  ScopedTempDir tmp_;
  fs::path src_ = tmp_.path() / "data";
  fs::path exe_;
};

// Each of these lost something on the way, and each was a success before
// the proof: now a mistake that names what differs, and the source stays.
TEST_F(Proof, EveryDifferenceIsAMistakeAndTheSourceStays) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> templates;  // changed shipped templates
    const char* make;                              // makes the archive in the folder
    const char* name;                              // the archive
    const char* line;                              // after "[path]"
    const char* mistake = "contents differ on ";
  };
  const char* k7z = "7z x -y -p- -spd -bso0 -bsp0 @ArcName";
  const char* kMake7z =
      "printf a > a.txt && touch -t 200102030405.06 a.txt && 7z a -bso0 x.7z a.txt";
  const Case cases[] = {
      {"a byte changed by the extractor, the size the same",
       {{"7Z.extract", std::string(k7z) + " && printf b > a.txt"}},
       kMake7z,
       "x.7z",
       ": a.txt: CRC E8B7BE43 listed, 71BEEFF9 unpacked."},
      {"a byte changed by the packer, the size the same",
       {{"ZIP.add", "printf b > a.txt && zip -r -q -y @ArcName ."}},
       kMake7z,
       "x.7z",
       ": a.txt: CRC 71BEEFF9 listed, E8B7BE43 to pack."},
      {"a member renamed by the extractor",
       {{"7Z.extract", std::string(k7z) + " && mv a.txt A.TXT"}},
       kMake7z,
       "x.7z",
       ": a.txt listed, A.TXT unpacked."},
      {"a member's date changed by the extractor",
       {{"7Z.extract", std::string(k7z) + " && touch -t 201101010000 a.txt"}},
       kMake7z,
       "x.7z",
       ": a.txt: 2001-02-03 04:05:06 listed, 2011-01-01 00:00:00 unpacked."},
      {"two tars joined: the lister and the extractor stop at the first end mark",
       {},
       "echo a > a.txt && echo b > b.txt && tar -cf a.tar a.txt && tar -cf b.tar b.txt && "
       "cat a.tar b.tar > both.tar",
       "both.tar",
       ".",
       "data after the end of "},
      {"two tars joined and compressed: the lister stops at the first end mark",
       {},
       "echo a > a.txt && echo b > b.txt && tar -cf a.tar a.txt && tar -cf b.tar b.txt && "
       "cat a.tar b.tar | gzip > both.tgz",
       "both.tgz",
       ": nothing listed, b.txt unpacked."},
      {"bytes appended to an archive",
       {},
       "echo a > a.txt && arj a -i x.arj a.txt >/dev/null && printf 'more' >> x.arj",
       "x.arj",
       ".",
       "data after the end of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(src_);
    Install(ShippedIniWith(c.templates));
    Make(c.make);
    // Only the archive stays in the folder.
    for (const auto& entry : fs::directory_iterator(src_))
      if (entry.path().filename() != c.name) fs::remove(entry.path());
    const fs::path archive = src_ / c.name;
    const std::string bytes = ReadFile(archive);

    CommandResult r = Convert();
    EXPECT_EQ(r.exitCode, 2) << r.output;
    std::vector<std::string> lines = OutputLines(r.output);
    const std::string line =
        std::string(c.mistake) + "[" + archive.string() + "]" + c.line + " next archive!";
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.output;
    EXPECT_TRUE(ReadFile(archive) == bytes) << "the source changed";
    EXPECT_EQ(ListTree(src_), std::vector<std::string>{c.name});
  }
}

// What the proof must not take for damage.
TEST_F(Proof, ArchivesThatAreWholeConvert) {
  struct Case {
    const char* what;
    std::string make;                // makes the archive
    const char* name;                // the archive
    std::vector<std::string> names;  // the new ZIP's names, as the source's lister gives them
  };
  const std::string lzh = DosLzh({{"GPL-2", "hello"},
                                  {"SUB\\HELLO.TXT", "sub"},
                                  {"\x82\xA0.TXT", "Shift-JIS"},
                                  {"SUB\\\x8E.TXT", "CP437"}});
  const Case cases[] = {
      // unar reads the DOS names as stored (lhasa wrote them in lower case)
      // and decodes the bytes over 0x7F in the code page it takes the
      // archive for (here Windows-1252), as lsar lists them.
      {"LZH made on DOS, names in upper case and beyond ASCII",
       "printf '" +
           [&] {
             std::string octal;
             for (unsigned char b : lzh) {
               char buf[8];
               std::snprintf(buf, sizeof buf, "\\%03o", b);
               octal += buf;
             }
             return octal;
           }() +
           "' > dos.lzh",
       "dos.lzh",
       {"GPL-2", "SUB/", "SUB/HELLO.TXT", "SUB/\xC5\xBD.TXT", "\xE2\x80\x9A\xC2\xA0.TXT"}},
      {"padding after an archive: 0x1A to the XMODEM block, or zeros",
       "echo a > a.txt && arj a -i x.arj a.txt >/dev/null && "
       "head -c 128 /dev/zero | tr '\\000' '\\032' >> x.arj",
       "x.arj",
       {"a.txt"}},
      {"a member of more than 2 GiB (sparse, as tar stores it)",
       "truncate -s 2147483649 big.bin && tar -cSf big.tar big.bin",
       "big.tar",
       {"big.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(src_);
    std::string ini = ReadFile(DataDir() / "archives.ini");
    // A tar target keeps the big member sparse: packing and testing it
    // whole would cost more than the rest of the tests.
    if (std::string(c.name) == "big.tar")
      ini =
          "[TR2]\nextension=tr2\nadd=tar -cSf @ArcName .\ntest=tar -tf @ArcName\n"
          "list=7z l -slt -spd @ArcName\nlistformat=7z-slt\n\n" +
          ini.substr(ini.find("[TAR without magic]"));
    Install(ini);
    Make(c.make);
    for (const auto& entry : fs::directory_iterator(src_))
      if (entry.path().filename() != c.name) fs::remove(entry.path());

    CommandResult r = Convert();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string stem = fs::path(c.name).stem().string();
    if (std::string(c.name) == "big.tar") {
      EXPECT_EQ(ListTree(src_), std::vector<std::string>{stem + ".tr2"});
      continue;
    }
    ASSERT_EQ(ListTree(src_), std::vector<std::string>{stem + ".zip"});
    std::vector<std::string> names = ZipNames(src_ / (stem + ".zip"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
  }
}

// arj on Unix stores Unix times and modes, which 7-Zip reads as DOS ones
// (2001 became 2009, 1980 became 1989, every mode 644): arj unpacks them,
// and the new ZIP holds them as they were.
TEST_F(Proof, UnixArjKeepsTimesAndModes) {
  Install(ReadFile(DataDir() / "archives.ini"));
  Make(
      "mkdir sub && printf run > sub/run && chmod 755 sub/run && printf ro > ro && "
      "chmod 444 ro && printf old > old && touch -t 200102030405.06 sub/run ro && "
      "touch -t 198001010000.02 old && arj a -r -y -i made.arj >/dev/null && "
      "rm -r sub ro old");
  fs::copy_file(FixturesDir() / "real/arj/t.arj", src_ / "t.arj");
  CommandResult r = Convert();
  ASSERT_EQ(r.exitCode, 0) << r.output;

  const fs::path out = tmp_.path() / "out";
  fs::create_directories(out);
  for (const char* zip : {"made.zip", "t.zip"}) {
    CommandResult u = RunCommand("unzip -qq " + ShellQuote((src_ / zip).string()), out);
    ASSERT_EQ(u.exitCode, 0) << u.output;
  }
  struct Expected {
    const char* name;
    std::int64_t mtime;
    std::uint32_t mode;
  };
  const Expected expected[] = {
      {"sub/run", 981173106, 0755},
      {"ro", 981173106, 0444},
      {"old", 315532802, 0644},
      {"t/t.txt", 1266562138, 0640},  // 2010-02-19 06:48:58, as arj lists it
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(GetTimes(out / e.name).mtimeSec, e.mtime);
    EXPECT_EQ(FileMode(out / e.name) & 0777, e.mode);
  }
}

// Converting the archives inside an archive's folders (or unpacking into
// them, for the extractors that do not set folders' times) sets their
// times to the conversion's: the new ZIP's folders get back the times the
// source's listing gives them.
TEST_F(Proof, FoldersKeepTheirTimes) {
  Install(ReadFile(DataDir() / "archives.ini"));
  Make(
      "mkdir -p sub/deeper && printf x > sub/deeper/f && touch -t 200102030405.06 sub/deeper/f && "
      "arj a -i sub/deeper/inner.arj sub/deeper/f >/dev/null && "
      "touch -t 199912312359.58 sub/deeper && touch -t 200506070809.10 sub && "
      "7z a -bso0 x.7z sub && tar -cf t.tar sub && rm -r sub");
  CommandResult r = Convert("/r /n ");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* zip : {"x.zip", "t.zip"}) {
    SCOPED_TRACE(zip);
    const fs::path out = tmp_.path() / "out" / zip;
    fs::create_directories(out);
    CommandResult u = RunCommand("unzip -qq " + ShellQuote((src_ / zip).string()), out);
    ASSERT_EQ(u.exitCode, 0) << u.output;
    EXPECT_EQ(GetTimes(out / "sub").mtimeSec, 1118131750);            // 2005-06-07 08:09:10
    EXPECT_EQ(GetTimes(out / "sub" / "deeper").mtimeSec, 946684798);  // 1999-12-31 23:59:58
    EXPECT_EQ(GetTimes(out / "sub" / "deeper" / "f").mtimeSec, 981173106);
  }
}

}  // namespace
}  // namespace tulm::test

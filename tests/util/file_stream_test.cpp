#include "util/file_stream.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tulm {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// Every line ReadTextLine gives until the position reaches the size (it is
// called at least once, as a reader's loop would); a line it reports as cut
// ends in " [cut]".
std::vector<std::string> ReadLines(const std::string& path, std::size_t bufferSize) {
  FileStream in(path, FileStream::Mode::Read, bufferSize);
  EXPECT_TRUE(in.IsOpen());
  std::vector<std::string> lines;
  PString line;
  do {
    const bool cut = ReadTextLine(in, line);
    lines.push_back(line.str() + (cut ? " [cut]" : ""));
    EXPECT_EQ(in.Status(), 0);
  } while (in.Position() < in.Size() && lines.size() < 100);
  EXPECT_EQ(in.Position(), in.Size());
  return lines;
}

TEST(ReadTextLine, LineEnds) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string longLine(300, 'x');
  const Case cases[] = {
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "e"}},
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"\n", {""}},
      {longLine + "\r\nnext", {longLine.substr(0, 255) + " [cut]", "next"}},
      {std::string(255, 'y') + "\n", {std::string(255, 'y')}},
  };
  ScopedTempDir dir;
  const std::string path = dir / "lines.txt";
  for (std::size_t bufferSize : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "buffer " << bufferSize << " input '" << c.bytes.substr(0, 20) << "' ("
                   << c.bytes.size() << " bytes)");
      WriteFile(path, c.bytes);
      EXPECT_EQ(ReadLines(path, bufferSize), c.lines);
    }
  }
}

TEST(ReadTextLine, MissingFileReadsAsEmpty) {
  ScopedTempDir dir;
  FileStream in(PString(dir / "none.txt"), FileStream::Mode::Read);
  EXPECT_FALSE(in.IsOpen());
  EXPECT_EQ(in.Status(), FileStream::kInitError);
  PString line = "old";
  EXPECT_FALSE(ReadTextLine(in, line));
  EXPECT_EQ(line, PString());
  EXPECT_EQ(in.Position(), in.Size());
  EXPECT_FALSE(in.Close());
}

TEST(WriteTextPair, WritesBothPartsOnly) {
  ScopedTempDir dir;
  const std::string path = dir / "out.txt";
  {
    FileStream out(PString(path), FileStream::Mode::Create, 4);
    ASSERT_TRUE(out.IsOpen());
    WriteTextPair(out, "first line", "\r\n");
    WriteTextPair(out, "", "\r\n");
    WriteTextPair(out, "no end", "");
    // Bytes still in the buffer count in the size.
    EXPECT_EQ(out.Size(), 20);
    EXPECT_EQ(out.Position(), 20);
    EXPECT_TRUE(out.Close());
  }
  EXPECT_EQ(ReadFile(path), "first line\r\n\r\nno end");
  EXPECT_EQ(ReadLines(path, 4096), (std::vector<std::string>{"first line", "", "no end"}));

  // Create empties an existing file.
  { FileStream again(PString(path), FileStream::Mode::Create); }
  EXPECT_EQ(ReadFile(path), "");
}

TEST(FileStream, ReadsWritesAndSeeksOnOneFile) {
  ScopedTempDir dir;
  const std::string path = dir / "mixed.bin";
  FileStream s(PString(path), FileStream::Mode::Create, 3);
  s.Write("hello world", 11);
  s.Seek(1);
  char got[4] = {};
  s.Read(got, 3);
  EXPECT_EQ(std::string(got, 3), "ell");
  EXPECT_EQ(s.Position(), 4);
  s.Write("XY", 2);  // lands after what was read, not at the end of the buffer
  s.Seek(9);
  s.Read(got, 2);
  EXPECT_EQ(std::string(got, 2), "ld");
  EXPECT_EQ(s.Status(), 0);

  // Reading past the end: the status says so, the missing bytes are zeros,
  // and Reset clears it.
  got[0] = got[1] = 'q';
  s.Read(got, 2);
  EXPECT_NE(s.Status(), 0);
  EXPECT_EQ(got[0], '\0');
  EXPECT_EQ(s.Position(), 11);
  s.Reset();
  EXPECT_EQ(s.Status(), 0);
  EXPECT_TRUE(s.Close());
  EXPECT_EQ(ReadFile(path), "hellXYworld");
}

}  // namespace
}  // namespace tulm

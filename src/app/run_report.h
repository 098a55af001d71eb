#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "types/pstring.h"

namespace tulm {

// What became of one archive, as --report writes it: one JSON object per
// line, so that the reports of runs on many machines can simply be joined.
struct ArchiveReport {
  std::string path;
  std::string type;    // the section name of its type
  std::string result;  // "converted", "mistake" or "passed over"
  std::string reason;  // the kind of mistake or why it was passed over; "" when converted
  std::string newPath;
  std::int64_t sizeBefore = -1;  // -1: not known
  std::int64_t sizeAfter = -1;
  std::int64_t members = -1;
  double seconds = 0;
};

// The object's one line, without its line end. A path that is not UTF-8
// has U+FFFD for each bad byte, and its bytes in hexadecimal beside it
// (path_hex, new_path_hex).
std::string ReportLine(const ArchiveReport& report);

// The kind of a mistake line's prefix ("extraction mistake on " gives
// "extraction mistake").
std::string ReasonKind(std::string_view prefix);

// Milliseconds of a clock that only goes forward, for how long an archive
// took.
std::int64_t MonotonicMs();

// The report file, appended to one whole line at a time, so that nested
// runs writing to the same file never mix their lines into each other's.
class ReportFile {
 public:
  // Ok when the file is open.
  [[nodiscard]] Status Open(const PString& path);
  bool IsOpen() const { return file_.IsOpen(); }
  // True when the line was written whole.
  bool Write(const ArchiveReport& report);

 private:
  platform::File file_;
};

}  // namespace tulm

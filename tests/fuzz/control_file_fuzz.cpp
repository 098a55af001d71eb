// The control-file reader: a line that does not fit in 255 characters as
// read never gives a value, every value is a non-empty text, and each line
// gives at most one value or one wrong line.

#include <cstdint>
#include <set>
#include <string>

#include "config/control_file.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kKeywords[] = {"Recurse",   "Nested",   "KeepTime", "StopOnError",
                                     "KillExist", "Archives", "AddFile",  "DeleteFile",
                                     "Scan",      "FileList"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string path = fuzz::WriteInput("tulm.ctl", text);

  ControlFile ctl;
  for (const char* k : kKeywords) ctl.AddKeyword(k);
  fuzz::Check(ctl.Load(PString(path)).ok(), "an existing control file loads");

  std::set<std::int32_t> wrong;
  for (std::int32_t i = 1; i <= ctl.BadLineCount(); ++i) {
    std::int32_t n = ctl.BadLineNumber(i);
    fuzz::Check(wrong.empty() || n > *wrong.rbegin(), "wrong lines come in file order");
    wrong.insert(n);
  }
  std::int32_t number = 0;
  fuzz::ForEachLine(text, [&](std::string_view line) {
    ++number;
    // A comment may be cut freely; anything longer before it may not.
    std::size_t comment = line.find(';');
    if (line.size() > PString::kMax &&
        (comment == std::string_view::npos || comment > PString::kMax)) {
      fuzz::Check(wrong.count(number) == 1, "a line that does not fit is a wrong line");
    }
  });
  fuzz::Check(wrong.empty() || *wrong.rbegin() <= std::max(number, 1), "wrong lines exist");

  std::int32_t values = 0;
  for (std::int32_t k = 1; k <= static_cast<std::int32_t>(std::size(kKeywords)); ++k) {
    for (std::int32_t i = 1; i <= ctl.ValueCount(k); ++i) {
      PString v = ctl.GetValue(k, i);
      fuzz::Check(!v.empty(), "no empty value");
      ++values;
    }
  }
  // Every line gives at most one value or one wrong line.
  fuzz::Check(values + ctl.BadLineCount() <= std::max(number, 1), "one outcome per line");
  return 0;
}

// The macro engine, with and without functions: an expansion that reports
// that it fitted gives the whole expanded text, and one whose whole text is
// longer than 255 characters always reports the cut.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "macro/macro_engine.h"
#include "util/long_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  if (size < 1) return 0;
  // First byte: functions on or off. Then "name=value" lines (defines), a
  // NUL, and the text to expand.
  const bool functions = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t nul = rest.find('\0');
  std::string_view defines =
      nul == std::string_view::npos ? std::string_view() : rest.substr(0, nul);
  std::string_view text = nul == std::string_view::npos ? rest : rest.substr(nul + 1);

  MacroEngine engine;
  engine.FunctionsEnabled = functions;
  // @Random reads files named by its argument and draws from the clock:
  // neither belongs in a fuzz run, and two expansions must agree.
  engine.RegisterFunction("@Random", nullptr);
  std::size_t start = 0;
  while (start < defines.size()) {
    std::size_t end = defines.find('\n', start);
    std::string_view line =
        defines.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos)
      engine.Define(PString(line.substr(0, eq)), PString(line.substr(eq + 1)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  const PString input{text};
  LongText whole = LongTextOf(input);
  engine.ExpandText(whole);
  PString checked = input;
  const bool fits = engine.ExpandChecked(checked);
  const std::uint16_t length = LongTextLength(whole);
  if (length > PString::kMax) fuzz::Check(!fits, "a text longer than 255 is reported cut");
  if (fits) {
    fuzz::Check(checked == LongTextToStr(whole), "a text that fits is the whole expansion");
  }
  PString plain = input;
  engine.Expand(plain);
  fuzz::Check(plain == checked, "Expand and ExpandChecked agree");
  return 0;
}

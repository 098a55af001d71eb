/*
 * Gives the macro engine its built-in functions and date macros. Each function gets its whole
 * argument text in arg and overwrites it with the result; those with several parameters first cut
 * them out at the bars through Field. RegisterBuiltins hands the functions to the engine, then
 * defines the date macros. MacroRandom draws a line through an index file of 4-byte offsets when
 * one is there with at least one entry, and otherwise counts the lines of the text.
 */
#include "macro/builtins.h"

#include <algorithm>
#include <array>
#include <limits>

#include "macro/macro_engine.h"
#include "platform/platform.h"
#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/random.h"
#include "util/strings.h"

namespace tulm {

namespace {

const CharSet& FieldBars() {
  static const CharSet bars("|");
  return bars;
}

PString Field(std::uint8_t n, const PString& arg) {
  return GetWord(n, arg, FieldBars());
}

bool AllDigits(const PString& s) {
  return std::all_of(s.view().begin(), s.view().end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The line that starts at one entry of the index, drawn at random. False when
// the index holds no whole entry, so the caller counts the lines instead.
bool RandomLineByIndex(const PString& name, const PString& indexName, PString& result) {
  std::int32_t offset = 0;
  {
    FileStream index(indexName, FileStream::Mode::Read, 512);
    // An index that cannot be opened or read still returns true: result keeps the empty text the
    // caller put there, and no counting follows.
    if (!index.IsOpen()) return true;
    const std::int64_t entries =
        std::min<std::int64_t>(index.Size() / 4, std::numeric_limits<std::uint32_t>::max());
    if (entries <= 0) return false;
    const std::uint32_t k = Random(static_cast<std::uint32_t>(entries));
    index.Seek(static_cast<std::int64_t>(k) * 4);
    unsigned char b[4] = {};
    index.Read(b, sizeof b);
    if (index.Status() != 0) return true;
    // The offset is stored low byte first and built by shifts, so the host's byte order does not
    // matter: 44, 1, 0, 0 gives 300. From 2^31 up it turns negative and is refused below.
    offset = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
  }
  FileStream text(name, FileStream::Mode::Read, 512);
  // An offset outside the text belongs to some other file's index.
  if (!text.IsOpen() || offset < 0 || offset > text.Size()) return true;
  text.Seek(offset);
  // A longer line gives its first 255 characters, as every text file is read.
  (void)ReadTextLine(text, result);
  return true;
}

void RandomLineByCounting(const PString& name, PString& result) {
  FileStream text(name, FileStream::Mode::Read, 4096);
  if (!text.IsOpen()) return;
  // The count is 32 bits wide and so is the draw's range: every line of a
  // long file stays reachable.
  std::uint32_t count = 0;
  PString line;
  // A longer line gives its first 255 characters, as every text file is read.
  do {
    (void)ReadTextLine(text, line);
    ++count;
  } while (text.Status() == 0 && text.Position() < text.Size() &&
           count < std::numeric_limits<std::uint32_t>::max());
  // The first pass leaves the last line in line, so a draw of 0 stands for that one without
  // rereading; from 1 up, the first k lines are read again. Of 3 lines, 0 gives the third, 1 the
  // first and 2 the second.
  const std::uint32_t k = Random(count);
  if (k > 0) {
    text.Seek(0);
    for (std::uint32_t i = 0; i < k; ++i) (void)ReadTextLine(text, line);
  }
  result = line;
}

}  // namespace

void GetDateTime(DateTimeRecord& record) {
  const platform::DateTime now = platform::Now();
  record.Year = now.year;
  record.Month = now.month;
  record.Day = now.day;
  record.Hour = now.hour;
  record.Minute = now.minute;
  record.Second = now.second;
}

void RegisterBuiltins(MacroEngine& engine) {
  engine.RegisterFunction("@Pad", MacroPad);
  engine.RegisterFunction("@Num", MacroNum);
  engine.RegisterFunction("@Size", MacroSize);
  engine.RegisterFunction("@FromDec", MacroFromDec);
  engine.RegisterFunction("@ToDec", MacroToDec);
  engine.RegisterFunction("@UpStr", MacroUpStr);
  engine.RegisterFunction("@LoStr", MacroLoStr);
  engine.RegisterFunction("@Random", MacroRandom);

  // One reading serves all the date macros, so their parts belong to the same moment: that of
  // registration, not of expansion.
  DateTimeRecord now;
  GetDateTime(now);
  engine.Define("@cSec", NumToStr(now.Second));
  engine.Define("@cMin", NumToStr(now.Minute));
  engine.Define("@cHour", NumToStr(now.Hour));
  engine.Define("@cDay", NumToStr(now.Day));
  engine.Define("@cMonth", NumToStr(now.Month));
  engine.Define("@cYear", NumToStr(now.Year));
  engine.Define("@cTextMonth", now.Month >= 1 && now.Month <= 12 ? kMonthNames[now.Month - 1] : "");
}

void MacroPad(PString& arg, MacroEngine&) {
  const PString align = UpperStr(Field(1, arg));
  const char fill = static_cast<char>(Field(2, arg).front());
  const auto width = static_cast<std::int16_t>(StrToNum(Field(3, arg)));
  const PString s = Field(4, arg);
  const auto len = static_cast<std::int32_t>(s.size());
  const bool left = align == "LEFT", right = align == "RIGHT", center = align == "CENTER";

  // A negative width would turn into a huge number once cast to size_t, so it gives an empty text
  // instead.
  if ((left || right || center) && width < 0) {
    arg.clear();
  } else if (len > width) {
    if (left) {
      arg = s.substr(static_cast<std::size_t>(len - width));
    } else if (right) {
      arg = s.substr(0, static_cast<std::size_t>(width));
    } else if (center) {
      // The surplus is at least 1 here, so the start never falls below 0: 10 characters at width 6
      // start at (4 + 1) / 2 - 1 = 1.
      arg = s.substr(static_cast<std::size_t>((len - width + 1) / 2 - 1),
                     static_cast<std::size_t>(width));
    } else {
      arg = s;
    }
  } else {
    // A width past 255 pads to 255, so the text itself stays in the result.
    const auto w = static_cast<std::uint8_t>(std::min<std::int32_t>(width, PString::kMax));
    arg = left ? PadLeft(s, fill, w) : right ? PadRight(s, fill, w) : PadCenter(s, fill, w);
  }
}

void MacroNum(PString& arg, MacroEngine&) {
  const PString sep = Field(1, arg).substr(0, 1);
  PString digits = Field(2, arg);
  if (AllDigits(digits)) {
    // Works from the right, so an insertion does not shift the places still to come: 7 digits take
    // separators at 5 and then 2. Three digits start at 1 and get none, as no separator may stand
    // in front.
    for (auto p = static_cast<std::int32_t>(digits.size()) - 2; p > 1; p -= 3) {
      InsertStr(sep, digits, static_cast<std::int16_t>(p));
    }
  }
  arg = digits;
}

void MacroSize(PString& arg, MacroEngine&) {
  static constexpr std::array<const char*, 3> kUnits = {"Kb", "Mb", "Gb"};
  const std::int64_t target = StrToNum(Field(1, arg));
  std::int32_t size = StrToNum(Field(2, arg));
  // Stops once the text is within one character of the target length, or at 0, which larger units
  // would only repeat. With target 3, 5000000 gives "4882Kb", 3 too long, and then "4Mb", which
  // fits.
  for (const char* unit : kUnits) {
    size /= 1024;
    arg = NumToStr(size) + unit;
    const std::int64_t diff = static_cast<std::int64_t>(arg.size()) - target;
    if ((diff >= -1 && diff <= 1) || size == 0) break;
  }
}

void MacroFromDec(PString& arg, MacroEngine&) {
  arg = NumToBase(StrToNum(Field(1, arg)), static_cast<std::uint8_t>(StrToNum(Field(2, arg))));
}

void MacroToDec(PString& arg, MacroEngine&) {
  arg = NumToStr(BaseToNum(Field(1, arg), static_cast<std::uint8_t>(StrToNum(Field(2, arg)))));
}

void MacroUpStr(PString& arg, MacroEngine&) {
  arg = UpperStr(arg);
}

void MacroLoStr(PString& arg, MacroEngine&) {
  arg = LowerStr(arg);
}

void MacroRandom(PString& arg, MacroEngine&) {
  const PString name = arg;
  RandomizeFromClock();
  if (!IsFile(name)) {
    arg = "[" + name + "] is not found :-)";
    return;
  }
  // Cleared so that a reader that fails leaves an empty result, not the file name.
  arg.clear();
  const PString indexName = ReplaceExt(name, "sdx");
  if (IsFile(indexName) && RandomLineByIndex(name, indexName, arg)) return;
  RandomLineByCounting(name, arg);
}

}  // namespace tulm

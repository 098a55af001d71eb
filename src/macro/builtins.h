#pragma once

#include <cstdint>

#include "types/pstring.h"

namespace tulm {

class MacroEngine;

// One clock reading.
struct DateTimeRecord {
  std::uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
void GetDateTime(DateTimeRecord& record);

// Registers the eight built-in functions and defines the seven date macros
// in an engine, in their fixed order.
void RegisterBuiltins(MacroEngine& engine);

// The built-in functions, callable on their own.
void MacroPad(PString& arg, MacroEngine& engine);
void MacroNum(PString& arg, MacroEngine& engine);
void MacroSize(PString& arg, MacroEngine& engine);
void MacroFromDec(PString& arg, MacroEngine& engine);
void MacroToDec(PString& arg, MacroEngine& engine);
void MacroUpStr(PString& arg, MacroEngine& engine);
void MacroLoStr(PString& arg, MacroEngine& engine);
void MacroRandom(PString& arg, MacroEngine& engine);

}  // namespace tulm

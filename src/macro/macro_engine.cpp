#include "macro/macro_engine.h"

#include <cstring>
#include <string_view>

#include "macro/builtins.h"

namespace tulm {

namespace {

std::int32_t Length(const LongText& text) {
  return LongTextLength(text);
}

// First occurrence of pattern at or after start; -1 when there is none.
std::int32_t FindFrom(const LongText& text, const PString& pattern, std::int32_t start) {
  const std::int32_t len = Length(text);
  if (start < 0 || start >= len) return -1;
  const std::int32_t d = FindBytes(text.Data() + start, static_cast<std::uint16_t>(len - start),
                                   pattern.data(), static_cast<std::uint16_t>(pattern.size()));
  return d < 0 ? -1 : start + d;
}

std::int32_t FindLast(const LongText& text, const PString& pattern) {
  const std::int32_t len = Length(text);
  const auto patLen = static_cast<std::int32_t>(pattern.size());
  if (patLen == 0 || patLen > len) return -1;
  const char* data = text.Data();
  for (std::int32_t i = len - patLen; i >= 0; --i) {
    if (data[i] == pattern.data()[0] && std::memcmp(data + i, pattern.data(), patLen) == 0) {
      return i;
    }
  }
  return -1;
}

std::int32_t FindChar(const LongText& text, char c, std::int32_t start) {
  const std::int32_t len = Length(text);
  if (start >= len) return -1;
  const void* hit = std::memchr(text.Data() + start, c, static_cast<std::size_t>(len - start));
  return hit ? static_cast<std::int32_t>(static_cast<const char*>(hit) - text.Data()) : -1;
}

void Delete(LongText& text, std::int32_t index, std::int32_t count) {
  LongTextDelete(text, static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(count));
}

// A byte that stands in the search copy where an escaped occurrence begins,
// so that the search for this pattern passes it by.
char HidingMark(const PString& pattern) {
  return pattern.front() == '\x01' ? '\x02' : '\x01';
}

}  // namespace

void MacroFunctionTable::RegisterFunction(const PString& name, MacroCallback callback) {
  const PString key = UpperStr(name);
  for (const auto& f : items_) {
    if (UpperStr(f->Name.Text()) == key) {
      f->Callback = callback;
      return;
    }
  }
  auto f = std::make_unique<MacroFunction>();
  f->Name.Assign(name);
  f->Callback = callback;
  items_.Insert(std::move(f));
}

MacroEngine::MacroEngine()
    : Defines(std::make_unique<ObjectList<MacroDefine>>(16)),
      Functions(std::make_unique<MacroFunctionTable>()) {
  RegisterBuiltins(*this);
}

MacroEngine::~MacroEngine() = default;

void MacroEngine::Define(const PString& name, const PString& value) {
  const PString key = UpperStr(name);
  for (const auto& d : *Defines) {
    if (UpperStr(d->Name.Text()) == key) {
      d->Value.Assign(value);
      return;
    }
  }
  auto d = std::make_unique<MacroDefine>();
  d->Name.Assign(name);
  d->Value.Assign(value);
  Defines->Insert(std::move(d));
}

void MacroEngine::Expand(PString& text) {
  (void)ExpandChecked(text);
}

bool MacroEngine::ExpandChecked(PString& text) {
  if (text.empty()) return true;
  incomplete_ = false;
  LongText work = LongTextOf(text);
  ExpandText(work);
  const bool fits = !incomplete_ && Length(work) <= static_cast<std::int32_t>(PString::kMax);
  text = LongTextToStr(work);
  return fits;
}

void MacroEngine::ExpandText(LongText& text) {
  for (const auto& d : *Defines) ReplaceDefine(text, *d);
  if (FunctionsEnabled) ExpandFunctions(text);
}

void MacroEngine::ReplaceDefine(LongText& text, const MacroDefine& define) {
  const PString name = define.Name.Text();
  if (Length(text) == 0 || name.empty()) return;
  const PString value = define.Value.Text();
  const PString pattern = UpperStr(name);
  const auto patLen = static_cast<std::int32_t>(pattern.size());
  const auto valueLen = static_cast<std::int32_t>(value.size());

  // A fresh search copy for every define, so that a define matches in any
  // case the text that earlier defines inserted.
  LongText search;
  LongTextUpper(text, search);
  std::int32_t start = 0;
  std::int32_t lastReplaced = -1;
  for (;;) {
    const std::int32_t p = FindFrom(search, pattern, start);
    if (p < 0) break;
    if (p > 0 && text.Data()[p - 1] == '@' && p - 1 != lastReplaced) {
      // Escaped: drop the "@" and leave the name as literal text.
      Delete(text, p - 1, 1);
      Delete(search, p - 1, 1);
      LongTextSetChar(search, static_cast<std::uint16_t>(p - 1), HidingMark(pattern));
      continue;
    }
    const std::int32_t before = Length(text) - patLen;
    Delete(text, p, patLen);
    Delete(search, p, patLen);
    LongTextInsert(value, text, static_cast<std::uint16_t>(p));
    LongTextInsert(value, search, static_cast<std::uint16_t>(p));
    if (before + valueLen > kLongTextMax) incomplete_ = true;
    lastReplaced = p;
    start = p + valueLen;
  }
}

void MacroEngine::ExpandFunctions(LongText& text) {
  if (Length(text) == 0) return;
  LongText search;
  LongTextUpper(text, search);

  // Every call ends at a closing brace or at the end of the text, so a text
  // can hold no more calls than that; only results can bring in more.
  std::int32_t budget = 1 + kMaxBroughtInCalls;
  for (std::int32_t i = 0; (i = FindChar(text, '}', i)) >= 0; ++i) ++budget;

  for (bool active = true; active;) {
    active = false;
    MacroFunction* candidate = nullptr;
    std::int32_t candPos = -1;
    std::int32_t candArg = -1;
    const ObjectList<MacroFunction>& items = Functions->Items();
    for (std::int32_t f = 0; f < items.Count(); ++f) {
      MacroFunction* fn = items.At(f);
      const PString name = fn->Name.Text();
      if (name.empty()) continue;
      const PString pattern = UpperStr(name) + "{";
      const std::int32_t pos = FindLast(search, pattern);
      if (pos < 0) continue;
      const std::int32_t arg = pos + static_cast<std::int32_t>(pattern.size());
      if (arg <= candArg) continue;
      if (pos > 0 && text.Data()[pos - 1] == '@') {
        // Escaped call: the text keeps it with a single "@"; the search copy
        // loses sight of it for good.
        Delete(text, pos, 1);
        Delete(search, pos, 1);
        LongTextSetChar(search, static_cast<std::uint16_t>(pos - 1), '!');
        if (candidate && pos < candPos) {
          --candPos;
          --candArg;
        }
        active = true;
        continue;
      }
      candidate = fn;
      candPos = pos;
      candArg = arg;
    }
    if (!candidate) continue;
    if (--budget < 0) {
      incomplete_ = true;
      return;
    }
    active = true;

    const std::int32_t close = FindChar(text, '}', candArg);
    const std::int32_t argEnd = close < 0 ? Length(text) : close;
    const std::int32_t callEnd = close < 0 ? argEnd : close + 1;
    PString argument(
        std::string_view(text.Data() + candArg, static_cast<std::size_t>(argEnd - candArg)));
    Delete(text, candPos, callEnd - candPos);
    Delete(search, candPos, callEnd - candPos);
    if (candidate->Callback) candidate->Callback(argument, *this);
    const std::int32_t before = Length(text);
    LongTextInsert(argument, text, static_cast<std::uint16_t>(candPos));
    // The search copy takes the result in its own case: only the calls it
    // writes in capitals are expanded in turn.
    LongTextInsert(argument, search, static_cast<std::uint16_t>(candPos));
    if (before + static_cast<std::int32_t>(argument.size()) > kLongTextMax) incomplete_ = true;
  }
}

}  // namespace tulm

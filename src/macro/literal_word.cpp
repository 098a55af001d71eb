/*
 * Puts a word from outside into a macro text without letting functions act on calls inside it.
 * ExpandWithWord escapes the word, defines it and expands the text in place; for a quoted word it
 * then expands the original again with functions off, to compare how often the word stands in
 * both.
 */
#include "macro/literal_word.h"

#include <vector>

#include "util/long_text.h"
#include "util/strings.h"

namespace tulm {

namespace {

// Each function call in the value gets the escape "@" in front, so the
// expansion gives the value back as it is.
std::string EscapeFunctionCalls(const std::string& value, const MacroEngine& engine) {
  // Upper-cased byte for byte, so a position found here is the same position in value.
  std::string upper(value);
  for (char& c : upper) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  std::vector<bool> escape(value.size(), false);
  for (const auto& function : engine.Functions->Items()) {
    const std::string pattern = UpperStr(function->Name.Text()).str() + "{";
    if (pattern.size() < 2) continue;
    for (auto pos = upper.find(pattern); pos != std::string::npos;
         pos = upper.find(pattern, pos + 1)) {
      escape[pos] = true;
    }
  }
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (escape[i]) out.push_back('@');
    out.push_back(value[i]);
  }
  return out;
}

// Non-overlapping occurrences of word in text.
std::size_t CountOf(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (auto pos = text.find(word); pos != std::string_view::npos;
       pos = text.find(word, pos + word.size())) {
    ++count;
  }
  return count;
}

}  // namespace

bool ExpandWithWord(MacroEngine& engine, std::string_view name, const std::string& word,
                    bool quoted, PString& text) {
  const std::string value = EscapeFunctionCalls(word, engine);
  // Measured after escaping, as each added "@" counts toward the 255 characters.
  if (value.size() > PString::kMax) {
    text.clear();
    return false;
  }
  engine.Define(PString(name), PString(value));
  const PString original = text;
  if (!engine.ExpandChecked(text)) {
    text.clear();
    return false;
  }
  if (!quoted || !engine.FunctionsEnabled) return true;

  LongText definesOnly = LongTextOf(original);
  engine.FunctionsEnabled = false;
  engine.ExpandText(definesOnly);
  engine.FunctionsEnabled = true;
  const std::string_view before(definesOnly.Data(), LongTextLength(definesOnly));
  // The defines-only text is searched for the escaped value, the finished text for the plain word;
  // 2 places before need at least 2 after.
  if (CountOf(text.view(), word) >= CountOf(before, value)) return true;
  text.clear();
  return false;
}

}  // namespace tulm

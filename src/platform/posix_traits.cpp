// The traits of the POSIX build: its path syntax, its case rules and its
// quoting for the shell.

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/platform_common.h"

namespace tulm::platform {

char PathSeparator() {
  return '/';
}
bool DrivesInPaths() {
  return false;
}
bool CaseSensitiveNames() {
  return true;
}

bool FilesHaveModes() {
  return true;
}

// Folds one byte at a time, so the result is as long as the name.
std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(c)));
  return out;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // Folding keeps lengths, so unequal ones cannot match; the check also keeps b[i] in range.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAsciiCase(static_cast<unsigned char>(a[i])) !=
        FoldAsciiCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string QuoteArgument(std::string_view word) {
  // The same characters as IsPlainChar, so SplitPlainCommand accepts a word left unquoted here.
  static constexpr std::string_view kSafe =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:%+,=@-";
  // Without quotes an empty argument would vanish from the command line.
  if (word.empty()) return "''";
  if (word.find_first_not_of(kSafe) == std::string_view::npos) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    // A quote cannot be escaped inside single quotes, so they close, \' follows and they reopen:
    // it's becomes 'it'\''s', which SplitPlainCommand reads back as it's.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

}  // namespace tulm::platform

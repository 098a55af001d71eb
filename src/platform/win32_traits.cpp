// The traits of the Windows build: its path syntax, its case rules and its
// quoting for cmd.exe.

#include "platform/win32_api.h"

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/win32_text.h"

namespace tulm::platform {

namespace {

using detail::Narrow;
using detail::Widen;

}  // namespace

char PathSeparator() {
  return '\\';
}
bool DrivesInPaths() {
  return true;
}
bool CaseSensitiveNames() {
  return false;
}

bool FilesHaveModes() {
  return false;
}

std::string UpperName(std::string_view name) {
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                 static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0) {
    // Not UTF-8 (or empty): only the Latin letters, so no two names become one.
    std::string out(name);
    for (char& c : out) c = static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(c)));
    return out;
  }
  std::wstring w = Widen(name);
  // The invariant upper case, as NTFS and FAT compare long names.
  std::wstring up(w.size(), L'\0');
  int n =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.c_str(), static_cast<int>(w.size()),
                    up.data(), static_cast<int>(up.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::string(name);
  up.resize(static_cast<std::size_t>(n));
  return Narrow(up);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

// cmd.exe reads % and " everywhere, and & | < > ^ ( ) outside quotes. Inside
// double quotes only % and " matter, so each is written between two quoted
// parts: "a&b "%"PATH"%" c" reaches the program as the one argument
// a&b %PATH% c, and cmd.exe finds no variable in it, since the name between
// two percent signs always holds quotes ("PATH"), which no variable has. A
// quote (no file name holds one) is written \^" outside the quotes, so it
// does not turn cmd.exe's quoting off.
std::string QuoteArgument(std::string_view word) {
  static constexpr std::string_view kSpecial = " \t&()[]{}^=;!'+,`~%|<>\"";
  if (word.empty()) return "\"\"";
  if (word.find_first_of(kSpecial) == std::string_view::npos) return std::string(word);
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '%' || c == '"') {
      // The quote closes right after the backslashes, so they are doubled
      // for the program's argument parser.
      out.append(slashes * 2, '\\');
      out += c == '%' ? "\"%\"" : "\"\\^\"\"";
    } else {
      out.append(slashes, '\\');
      out += c;
    }
    slashes = 0;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

}  // namespace tulm::platform

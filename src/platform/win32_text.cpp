// Texts in the Windows build: UTF-8 inside the program and UTF-16 at every
// call of the system, paths too long for the classic limit in the "\\?\"
// form, the system's own words for an error, and the code pages.

#include "platform/win32_api.h"

#include <climits>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/win32_errors.h"
#include "platform/win32_text.h"

namespace tulm::platform {

namespace detail {
// ---- Texts at the boundary ---------------------------------------------------

std::wstring Widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    // Not UTF-8: taken byte by byte as the ANSI code page, so the name still
    // reaches the system instead of vanishing.
    n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

bool IsSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The classic limit of a path, less room for a name searched inside it.
constexpr std::size_t kShortPathMax = 240;

// A path for the system: '/' becomes '\', and a long path gets the "\\?\"
// form, which takes the text as it is (so it is made absolute first).
std::wstring SysPath(std::string_view path, bool alwaysLong) {
  std::wstring w = Widen(path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  if ((w.size() < kShortPathMax && !alwaysLong) || w.starts_with(L"\\\\?\\")) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A path the system gave back, without the "\\?\" form.
std::string FromSysPath(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\"))
    path = L"\\\\" + path.substr(8);
  else if (path.starts_with(L"\\\\?\\"))
    path = path.substr(4);
  return Narrow(path);
}

}  // namespace detail

namespace {

using detail::Narrow;

}  // namespace

// ---- Errors ----------------------------------------------------------------

std::string detail::SystemErrorText(DWORD e) {
  if (e == ERROR_SUCCESS) return std::string();
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e,
                           0, buf, sizeof buf / sizeof buf[0], nullptr);
  std::string text = WithoutMessageEnd(Narrow(std::wstring_view(buf, n)));
  return text.empty() ? "system error " + std::to_string(e) : text;
}

std::string LastErrorText() {
  return detail::SystemErrorText(GetLastError());
}

// ---- Code pages ---------------------------------------------------------

namespace {

// Through UTF-16, the whole text or nothing: a byte that is no character
// of the source, or a character the target lacks, fails it.
bool ToWide(UINT codePage, std::string_view in, std::wstring& out) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > INT_MAX / 2) return false;
  const int inSize = static_cast<int>(in.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inSize, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inSize, out.data(), n) == n;
}

bool FromWide(UINT codePage, std::wstring_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > INT_MAX / 4) return false;
  const int inSize = static_cast<int>(in.size());
  // Best-fit letters and the default character would put another name in
  // place of the one meant.
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultPtr = codePage == CP_UTF8 ? nullptr : &usedDefault;
  int n =
      WideCharToMultiByte(codePage, flags, in.data(), inSize, nullptr, 0, nullptr, usedDefaultPtr);
  if (n <= 0 || usedDefault) return false;
  out.resize(static_cast<std::size_t>(n));
  return WideCharToMultiByte(codePage, flags, in.data(), inSize, out.data(), n, nullptr,
                             usedDefaultPtr) == n &&
         !usedDefault;
}

bool ConvertCodePage(UINT from, UINT to, std::string_view in, std::string& out) {
  std::wstring wide;
  return ToWide(from, in, wide) && FromWide(to, wide, out);
}

}  // namespace

bool FromCodePage(int codePage, std::string_view bytes, std::string& utf8) {
  return ConvertCodePage(static_cast<UINT>(codePage), CP_UTF8, bytes, utf8);
}

bool ToCodePage(int codePage, std::string_view utf8, std::string& bytes) {
  return ConvertCodePage(CP_UTF8, static_cast<UINT>(codePage), utf8, bytes);
}

}  // namespace tulm::platform

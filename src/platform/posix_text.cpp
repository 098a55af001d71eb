// Texts in the POSIX build: the system's own words for an error, and the
// DOS and Windows code pages through iconv.

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/posix_errors.h"

namespace tulm::platform {

namespace {

// The GNU strerror_r returns its text; the XSI one fills buf and returns 0.
[[maybe_unused]] const char* ErrorMessage(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* ErrorMessage(int rc, const char* buf) {
  return rc == 0 ? buf : "";
}

}  // namespace

std::string detail::ErrnoText(int e) {
  if (e == 0) return std::string();
  char buf[256] = "";
  return WithoutMessageEnd(ErrorMessage(strerror_r(e, buf, sizeof buf), buf));
}

std::string LastErrorText() {
  return detail::ErrnoText(errno);
}

namespace {

// One conversion through iconv, the whole text or nothing: a byte that is
// no character of the source, or a character the target lacks, fails it.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buffer(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = buffer.data();
  std::size_t dstLeft = buffer.size();
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
            srcLeft == 0;
  iconv_close(cd);
  if (ok) out.assign(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
  return ok;
}

std::string IconvName(int codePage) {
  return "CP" + std::to_string(codePage);
}

}  // namespace

bool FromCodePage(int codePage, std::string_view bytes, std::string& utf8) {
  return Convert("UTF-8", IconvName(codePage).c_str(), bytes, utf8);
}

bool ToCodePage(int codePage, std::string_view utf8, std::string& bytes) {
  return Convert(IconvName(codePage).c_str(), "UTF-8", utf8, bytes);
}

}  // namespace tulm::platform

#pragma once

// Texts at the boundary of the Windows build: UTF-8 inside the program,
// UTF-16 for the system. Only the Windows platform files include this.

#include <string>
#include <string_view>

namespace tulm::platform::detail {

// UTF-8 to UTF-16; a text that is no UTF-8 is read in the ANSI code page.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
bool IsSlash(wchar_t c);
// A path for the system: '/' becomes '\', and a long one gets the "\\?\"
// form (made absolute first, as that form takes the text as it is); with
// alwaysLong, whatever its length.
std::wstring SysPath(std::string_view path, bool alwaysLong = false);
// A path the system gave back, without the "\\?\" form.
std::string FromSysPath(std::wstring path);

}  // namespace tulm::platform::detail

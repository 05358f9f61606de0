#pragma once
// UTF-8 <-> UTF-16 for Win32's wide-character calls (wchar_t is UTF-16 on Windows);
// malformed input becomes U+FFFD.
#include <string>
#include <string_view>

namespace zelvon::windows_desktop {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);
std::string to_utf8(const wchar_t* wide);  // null reads as empty

}  // namespace zelvon::windows_desktop

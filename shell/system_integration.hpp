#pragma once
// Starting with the system, toast notifications and the media mute key.
#include <string>
#include <string_view>

#include "zelvon/platform/result.hpp"

namespace zelvon::shell {

inline constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "ZelvonAI";

// UTF-16 to UTF-8, every unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);
// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Without the white space (ASCII and Unicode) at both ends.
std::string trim_white_space(std::string_view text);

// Safe inside a PowerShell single-quoted string: every quote character that ends
// such a string (the ASCII apostrophe and U+2018 to U+201B) is doubled.
std::string escape_powershell_single_quotes(std::string_view text);
// The PowerShell script that shows a two-line toast.
std::string toast_script(std::string_view title, std::string_view body);

}  // namespace zelvon::shell

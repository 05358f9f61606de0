#pragma once
// Starting with the system, toast notifications and the media mute key.
#include <string>
#include <string_view>

#include "zelvon/platform/result.hpp"

namespace zelvon::shell {

inline constexpr const char* kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "ZelvonAI";

// Safe inside a PowerShell single-quoted string: every quote character that ends
// such a string (the ASCII apostrophe and U+2018 to U+201B) is doubled.
std::string escape_powershell_single_quotes(std::string_view text);
// The PowerShell script that shows a two-line toast.
std::string toast_script(std::string_view title, std::string_view body);

}  // namespace zelvon::shell

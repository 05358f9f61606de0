#pragma once
// Clipboard text (CF_UNICODETEXT) for the built-in "clipboard|write_text".
#include <optional>
#include <string>
#include <string_view>

#include "zelvon/platform/result.hpp"

namespace zelvon::windows_desktop {

platform::Result<void> write_clipboard_text(std::string_view utf8);
// None when the clipboard holds no text.
platform::Result<std::optional<std::string>> read_clipboard_text();

}  // namespace zelvon::windows_desktop

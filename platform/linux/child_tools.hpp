#pragma once
// The two Windows command-line tools the shell starts, carried out on the Linux
// desktop: `reg` on the autostart Run value becomes an XDG autostart entry, the
// PowerShell toast a desktop notification.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {

// None when `program` is not one of the tools.
std::optional<platform::Result<platform::ChildOutput>> run_windows_tool(
    std::string_view program, const std::vector<std::string>& args);
std::optional<platform::Result<void>> start_windows_tool(std::string_view program,
                                                         const std::vector<std::string>& args);

// The title and body of the toast script, its quotes undoubled; none when the
// script is not the toast.
std::optional<std::pair<std::string, std::string>> toast_texts(std::string_view script);
// What a notification shows of a title or a body: a NUL (which would end the text on the way to
// the notification server) becomes U+FFFD, and a text over `max_bytes` is cut at a character's
// edge and ends in an ellipsis, within `max_bytes`.
inline constexpr std::size_t kNotificationTitleMax = 256;
inline constexpr std::size_t kNotificationBodyMax = 4096;
std::string notification_text(std::string_view text, std::size_t max_bytes);
// The notification body as the markup the notification server reads: the text shows as it is.
// (The summary is plain text to the server and goes as it is.)
std::string notification_body_markup(std::string_view body);
// The Exec line's quoted form of one argument (Desktop Entry rules).
std::string desktop_exec_quote(std::string_view arg);

}  // namespace zelvon::linux_desktop

/*
 * Identifies a window by its owning executable and its title. describe_foreground_app takes the
 * given or the current foreground window, gets the name through process_exe_name, and for a frame
 * host searches the child windows for the process really behind it. Failures give an empty result,
 * not an error.
 */
#include "shell/foreground.hpp"

#include "shell/unicode.hpp"

namespace zelvon::shell {

std::optional<Handle> capture_foreground_target() {
    platform::Hwnd hwnd = platform::get_foreground_window();
    if (hwnd == 0) return std::nullopt;
    return hwnd;
}

std::optional<std::string> process_exe_name(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    auto path = platform::process_image_path(pid, IMAGE_PATH_BUFFER_UNITS);
    if (!path) return std::nullopt;
    std::string text = unicode::utf16_to_utf8(*path);
    std::size_t sep = text.find_last_of("\\/");
    // Either slash ends the folder part, and a path without one is used whole: C:\Apps\Tool.EXE
    // becomes tool.exe. Lower case is what makes the comparison with FRAME_HOST_EXE work.
    std::string_view file = sep == std::string::npos ? std::string_view(text) : std::string_view(text).substr(sep + 1);
    std::string name = unicode::to_lower(unicode::trim(file));
    if (name.empty()) return std::nullopt;
    return name;
}

bool find_hosted_app_child(platform::Hwnd child, HostedAppSearch& search) {
    std::uint32_t pid = platform::window_process_id(child);
    // True continues the enumeration: a child without a known process, or one belonging to the
    // host itself, says nothing about the hosted application.
    if (pid == 0 || pid == search.host_pid) return true;
    search.found_pid = pid;
    return false;
}

std::optional<ForegroundApp> describe_foreground_app(std::optional<Handle> target) {
    platform::Hwnd hwnd = target ? *target : platform::get_foreground_window();
    if (hwnd == 0) return std::nullopt;  // a captured 0 does not fall back to the foreground
    if (!platform::is_window(hwnd)) return std::nullopt;
    std::uint32_t pid = platform::window_process_id(hwnd);
    auto exe = process_exe_name(pid);
    if (!exe) return std::nullopt;
    if (*exe == FRAME_HOST_EXE) {
        HostedAppSearch search{pid, 0};
        platform::enum_child_windows(hwnd, [&](platform::Hwnd child) { return find_hosted_app_child(child, search); });
        if (search.found_pid != 0) {
            // If the hosted process cannot be named, the host's own name stays.
            if (auto hosted = process_exe_name(search.found_pid)) exe = std::move(hosted);
        }
    }
    // The frame's own title, not the hosted child's; GetWindowTextW cuts it to 511 units.
    std::string title = unicode::utf16_to_utf8(platform::window_text(hwnd, TITLE_BUFFER_UNITS));
    return ForegroundApp{std::move(*exe), std::move(title)};
}

}  // namespace zelvon::shell

// Placeholders for the dock drag and system integration until they are written; delete this file then.
#include "shell/commands.hpp"

namespace zelvon::shell {

Result<void> start_dock_drag(AppHandle) {
    return platform::err("not built yet: start_dock_drag");
}

Result<bool> reveal_dock_drag_overlay(AppHandle, double, double) {
    return platform::err("not built yet: reveal_dock_drag_overlay");
}

std::pair<bool, std::string> get_pill_dock_state() {
    return {false, ""};
}

Result<void> set_autostart(bool) {
    return platform::err("not built yet: set_autostart");
}

Result<bool> is_autostart_enabled() {
    return platform::err("not built yet: is_autostart_enabled");
}

Result<void> mute_media_playback(bool) {
    return platform::err("not built yet: mute_media_playback");
}

Result<void> show_system_notification(const std::string&, const std::string&) {
    return platform::err("not built yet: show_system_notification");
}

}  // namespace zelvon::shell

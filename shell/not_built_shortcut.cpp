// Placeholders for the shortcuts, relay, foreground and paste until they are written; delete this file then.
#include "shell/commands.hpp"

namespace zelvon::shell {

Result<std::string> apply_global_shortcut(AppHandle, const std::string&) {
    return platform::err("not built yet: apply_global_shortcut");
}

Result<std::string> get_active_shortcut() {
    return platform::err("not built yet: get_active_shortcut");
}

Result<void> set_shortcut_capture(AppHandle, bool) {
    return platform::err("not built yet: set_shortcut_capture");
}

std::optional<std::string> get_pressed_modifier_shortcut() {
    return std::nullopt;
}

Result<void> request_recording_action(AppHandle, const std::string&) {
    return platform::err("not built yet: request_recording_action");
}

Result<void> broadcast_recording_state(AppHandle, const nlohmann::json&) {
    return platform::err("not built yet: broadcast_recording_state");
}

}  // namespace zelvon::shell

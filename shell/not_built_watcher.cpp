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

Result<void> mute_media_playback(bool) {
    return platform::err("not built yet: mute_media_playback");
}

}  // namespace zelvon::shell

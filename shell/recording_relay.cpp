/*
 * Checks requested recording actions before passing them to the pill's page, and sends that page's
 * reported state on to all pages. A request changes no state here; a broadcast also updates
 * DICTATION_ACTIVE and decides when capture priority is raised. Both paths hand an emit error back
 * to the caller.
 */
#include "shell/recording_relay.hpp"

#include <array>

#include "shell/state.hpp"
#include "zelvon/platform/webview.hpp"

namespace zelvon::shell {

bool is_recording_action(const std::string& action) {
    static const std::array<std::string_view, 7> actions{"toggle", "start", "stop", "cancel",
                                                         "retry",  "discard", "undo"};
    for (auto a : actions)
        if (a == action) return true;
    return false;
}

// A payload that is not an object, or whose status is missing or not a string, counts as inactive
// instead of throwing.
bool is_active_recording_state(const nlohmann::json& payload) {
    if (!payload.is_object()) return false;
    auto it = payload.find("status");
    if (it == payload.end() || !it->is_string()) return false;
    const auto& status = it->get_ref<const std::string&>();
    return status == "recording" || status == "requesting_permission" || status == "processing";
}

// The replace handler keeps invalid UTF-8 inside a string from making dump throw.
std::string compact_sorted_json(const nlohmann::json& value) {
    // nlohmann::json keeps object members in a std::map, which orders keys by byte.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<void> request_recording_action(AppHandle app, const std::string& action) {
    if (!is_recording_action(action)) return platform::err(ERR_INVALID_RECORDING_ACTION);
    // Dumping the action gives a JSON string with its quotes, so start travels as "start".
    if (auto r = platform::emit_to(app, "main", RECORDING_COMMAND_EVENT, nlohmann::json(action).dump()); !r)
        return platform::err(r.error());
    return {};
}

Result<void> broadcast_recording_state(AppHandle app, const nlohmann::json& payload) {
    // Stands whether or not the state reaches the pages.
    DICTATION_ACTIVE.exchange(is_active_recording_state(payload));
    // Once capture runs, its threads exist: raised at each recording's start, for new ones.
    static bool capturing = false;
    // value() throws on a non-object, hence the check before it; a missing status becomes null,
    // which never equals "recording".
    const bool now = payload.is_object() && payload.value("status", nlohmann::json()) == "recording";
    if (now && !capturing) platform::raise_capture_priority(app);
    capturing = now;
    if (auto r = platform::emit_all(app, RECORDING_STATE_EVENT, compact_sorted_json(payload)); !r)
        return platform::err(r.error());
    return {};
}

}  // namespace zelvon::shell

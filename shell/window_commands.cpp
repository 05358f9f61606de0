/*
 * Turns window requests from the pages into platform calls on the pill, the dashboard and the
 * scratchpad. Without a dashboard window the pill window doubles as one: open_dashboard enlarges
 * it, and hide_dashboard docks it again at the preset kept in PILL_STATE. set_window_mode makes
 * the fuller switch, with the on-top and resizable flags, under the lock of that same state. A
 * window that does not exist is skipped, so the commands need no fixed order.
 */
#include "shell/window_commands.hpp"

#include "shell/pill_geometry.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {

namespace {

constexpr const char* PILL = "main";
constexpr const char* DASHBOARD = "dashboard";
constexpr const char* SCRATCHPAD = "scratchpad";

std::optional<Window> find(AppHandle app, const char* label) { return platform::get_window(app, label); }

// Brings a window to the front: shown, restored and focused.
void raise(const Window& w) {
    (void)platform::show(w);
    (void)platform::unminimize(w);
    (void)platform::set_focus(w);
}

}  // namespace

void toggle_maximize(const Window& window) {
    auto maximized = platform::is_maximized(window);
    // Tests only whether the query succeeded; the value inside, read by the dereference below, may
    // still be false.
    if (!maximized) return;
    if (*maximized)
        (void)platform::unmaximize(window);
    else
        (void)platform::maximize(window);
}

Result<void> open_dashboard(AppHandle app) {
    if (auto dash = find(app, DASHBOARD)) {
        raise(*dash);
    } else if (auto pill = find(app, PILL)) {
        (void)platform::set_size_logical(*pill, DASHBOARD_MODE_WIDTH, DASHBOARD_MODE_HEIGHT);
        (void)platform::center(*pill);
    }
    return {};
}

Result<void> hide_dashboard(AppHandle app) {
    if (auto dash = find(app, DASHBOARD)) {
        (void)platform::hide(*dash);
        return {};
    }
    if (!find(app, PILL)) return {};
    // The preset is copied out so that the lock ends with the inner block, before
    // dock_pill_to_preset runs. An empty stored preset becomes DEFAULT_DOCK_PRESET.
    std::string preset;
    {
        auto state = PILL_STATE.lock_or_die("PILL_STATE");
        preset = state->dock_preset.empty() ? std::string(DEFAULT_DOCK_PRESET) : state->dock_preset;
    }
    (void)dock_pill_to_preset(preset, app);
    return {};
}

Result<void> minimize_dashboard(AppHandle app) {
    if (auto w = find(app, DASHBOARD)) {
        (void)platform::minimize(*w);
    } else if (auto pill = find(app, PILL)) {
        (void)platform::minimize(*pill);
    }
    return {};
}

Result<void> toggle_maximize_dashboard(AppHandle app) {
    if (auto w = find(app, DASHBOARD)) {
        toggle_maximize(*w);
    } else if (auto pill = find(app, PILL)) {
        toggle_maximize(*pill);
    }
    return {};
}

Result<void> open_scratchpad(AppHandle app) {
    if (auto w = find(app, SCRATCHPAD)) raise(*w);
    return {};
}

Result<void> hide_scratchpad(AppHandle app) {
    if (auto w = find(app, SCRATCHPAD)) (void)platform::hide(*w);
    return {};
}

// Closing only hides, so the window still exists for open_scratchpad to find and raise.
Result<void> close_scratchpad(AppHandle app) { return hide_scratchpad(app); }

Result<void> minimize_scratchpad(AppHandle app) {
    if (auto w = find(app, SCRATCHPAD)) (void)platform::minimize(*w);
    return {};
}

Result<void> toggle_maximize_scratchpad(AppHandle app) {
    if (auto w = find(app, SCRATCHPAD)) toggle_maximize(*w);
    return {};
}

Result<void> minimize_window(AppHandle app) {
    if (auto w = find(app, PILL)) (void)platform::minimize(*w);
    return {};
}

// The close request is refused by the window-event hook, which hides the pill instead.
Result<void> close_window(AppHandle app) {
    if (auto w = find(app, PILL)) (void)platform::request_close(*w);
    return {};
}

Result<void> resize_window(AppHandle app, double width, double height) {
    if (auto w = find(app, PILL)) (void)platform::set_size_logical(*w, width, height);
    return {};
}

// Works on the window it is handed, without a lookup by label, so it serves whichever window the
// caller passes.
Result<void> start_dragging(const Window& window) {
    (void)platform::start_dragging(window);
    return {};
}

// Holds the pill-state lock across the window changes so that no placement can
// interleave with the switch of modes.
Result<void> set_window_mode(AppHandle app, const std::string& mode) {
    auto w = find(app, PILL);
    if (!w) return {};
    auto state = PILL_STATE.lock_or_die("PILL_STATE");
    // Cleared before the mode is looked at: an unknown mode still closes the flyout but leaves the
    // window as it is. The lock taken above is held until the return.
    state->flyout_open = false;
    if (mode == "dashboard") {
        (void)platform::set_size_logical(*w, DASHBOARD_MODE_WIDTH, DASHBOARD_MODE_HEIGHT);
        (void)platform::set_always_on_top(*w, false);
        (void)platform::set_resizable(*w, true);
        (void)platform::center(*w);
    } else if (mode == "pill") {
        (void)platform::set_size_logical(*w, PILL_LOGICAL_WIDTH, PILL_LOGICAL_HEIGHT);
        (void)platform::set_always_on_top(*w, true);
        (void)platform::set_resizable(*w, false);
        (void)platform::set_shadow(*w, false);
    }
    return {};
}

}  // namespace zelvon::shell

// Placeholders for the window commands, pill docking and regions until they are written; delete this file then.
#include "shell/commands.hpp"

namespace zelvon::shell {

// Fails at run time instead of leaving the symbol undefined. The error text ends in the command's
// name, so a caller that shows it tells which command was reached.
Result<void> close_window(AppHandle) {
    return platform::err("not built yet: close_window");
}

Result<void> close_scratchpad(AppHandle) {
    return platform::err("not built yet: close_scratchpad");
}

// Returns the error without hiding or changing a window, so a caller must not take the dashboard
// as hidden.
Result<void> hide_dashboard(AppHandle) {
    return platform::err("not built yet: hide_dashboard");
}

Result<void> hide_scratchpad(AppHandle) {
    return platform::err("not built yet: hide_scratchpad");
}

Result<void> minimize_dashboard(AppHandle) {
    return platform::err("not built yet: minimize_dashboard");
}

Result<void> minimize_scratchpad(AppHandle) {
    return platform::err("not built yet: minimize_scratchpad");
}

Result<void> minimize_window(AppHandle) {
    return platform::err("not built yet: minimize_window");
}

Result<void> open_dashboard(AppHandle) {
    return platform::err("not built yet: open_dashboard");
}

Result<void> open_scratchpad(AppHandle) {
    return platform::err("not built yet: open_scratchpad");
}

// The width and height are unnamed and never read, so zero, negative or huge sizes get the same
// error.
Result<void> resize_window(AppHandle, double, double) {
    return platform::err("not built yet: resize_window");
}

// The mode is not checked: a known and an unknown one fail alike.
Result<void> set_window_mode(AppHandle, const std::string&) {
    return platform::err("not built yet: set_window_mode");
}

Result<void> start_dragging(const Window&) {
    return platform::err("not built yet: start_dragging");
}

Result<void> toggle_maximize_dashboard(AppHandle) {
    return platform::err("not built yet: toggle_maximize_dashboard");
}

Result<void> toggle_maximize_scratchpad(AppHandle) {
    return platform::err("not built yet: toggle_maximize_scratchpad");
}

// The error takes the place of the string result, so a caller must test for success before reading
// a preset from it.
Result<std::string> dock_pill_position(AppHandle, const std::string&) {
    return platform::err("not built yet: dock_pill_position");
}

Result<std::string> finish_dock_drag(AppHandle, const std::string&) {
    return platform::err("not built yet: finish_dock_drag");
}

Result<std::string> snap_to_nearest_edge(AppHandle) {
    return platform::err("not built yet: snap_to_nearest_edge");
}

Result<void> show_pill(AppHandle) {
    return platform::err("not built yet: show_pill");
}

Result<void> hide_pill(AppHandle) {
    return platform::err("not built yet: hide_pill");
}

Result<std::string> open_pill_flyout(AppHandle) {
    return platform::err("not built yet: open_pill_flyout");
}

Result<void> close_pill_flyout(AppHandle) {
    return platform::err("not built yet: close_pill_flyout");
}

// Takes no app handle, and neither true nor false is remembered anywhere.
Result<void> set_pill_expanded(bool) {
    return platform::err("not built yet: set_pill_expanded");
}

Result<void> set_cursor_passthrough(AppHandle, bool) {
    return platform::err("not built yet: set_cursor_passthrough");
}

// Both rectangle lists are taken by value and dropped on return; nothing is stored in the pill
// state, so regions set earlier stay as they were.
Result<void> set_pill_interaction_regions(AppHandle, std::vector<InteractionRect>, std::vector<InteractionRect>, double, double) {
    return platform::err("not built yet: set_pill_interaction_regions");
}

}  // namespace zelvon::shell

/*
 * Declares the functions that do the work of the commands, taking plain typed values in place of
 * the call's JSON. Failure travels back as a platform::Result, except for the four commands that
 * return a bare optional or pair and so have no error to give. Where an AppHandle is needed it is
 * passed in by value; a command without one has to reach its state some other way.
 */
#pragma once
// The bodies of the shell's 40 commands, as the dispatcher calls them after it has
// read their arguments. Each lives in the file of its concern.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/wire.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::shell {

using platform::AppHandle;
using platform::Result;
using platform::Window;
using Handle = std::uint64_t;

// window commands
Result<void> close_window(AppHandle app);
Result<void> close_scratchpad(AppHandle app);
Result<void> hide_dashboard(AppHandle app);
Result<void> hide_scratchpad(AppHandle app);
Result<void> minimize_dashboard(AppHandle app);
Result<void> minimize_scratchpad(AppHandle app);
Result<void> minimize_window(AppHandle app);
Result<void> open_dashboard(AppHandle app);
Result<void> open_scratchpad(AppHandle app);
// ArgumentReader::number takes any JSON number, so zero, negative and fractional sizes are not
// filtered out by the reading.
Result<void> resize_window(AppHandle app, double width, double height);
// ArgumentReader::text checks only that a value is a string, not that it is one of a known set of
// words.
Result<void> set_window_mode(AppHandle app, const std::string& mode);
Result<void> start_dragging(const Window& window);
Result<void> toggle_maximize_dashboard(AppHandle app);
Result<void> toggle_maximize_scratchpad(AppHandle app);

// pill geometry and docking
Result<std::string> dock_pill_position(AppHandle app, const std::string& preset);
Result<std::string> finish_dock_drag(AppHandle app, const std::string& preset);
Result<std::string> snap_to_nearest_edge(AppHandle app);

// pill region and visibility
Result<void> show_pill(AppHandle app);
Result<void> hide_pill(AppHandle app);
Result<std::string> open_pill_flyout(AppHandle app);
Result<void> close_pill_flyout(AppHandle app);
Result<void> set_pill_expanded(bool expanded);
Result<void> set_cursor_passthrough(AppHandle app, bool ignore);
// The lists are taken by value, so a caller can move in the vectors that ArgumentReader::rects
// produced. An empty JSON array is read as an empty list, not as an error.
Result<void> set_pill_interaction_regions(AppHandle app, std::vector<InteractionRect> regions,
                                          std::vector<InteractionRect> visual_regions,
                                          double viewport_width, double viewport_height);

// global shortcut
Result<std::string> apply_global_shortcut(AppHandle app, const std::string& shortcut);
Result<std::string> get_active_shortcut();
Result<void> set_shortcut_capture(AppHandle app, bool active);

// modifier-only shortcuts
std::optional<std::string> get_pressed_modifier_shortcut();

// recording relay
Result<void> request_recording_action(AppHandle app, const std::string& action);
// The payload stays JSON, and ArgumentReader::any lets every kind through, null included.
Result<void> broadcast_recording_state(AppHandle app, const nlohmann::json& payload);

// foreground application
std::optional<Handle> capture_foreground_target();
// An empty target is a legal argument, the same value optional_handle gives for an absent or null
// key. An empty answer carries no reason.
std::optional<ForegroundApp> describe_foreground_app(std::optional<Handle> target);

// paste (runs on the blocking pool)
Result<void> auto_paste(const std::string& text, std::optional<Handle> expected_target);

// dock drag
Result<void> start_dock_drag(AppHandle app);
Result<bool> reveal_dock_drag_overlay(AppHandle app, double viewport_width, double viewport_height);
// Answers directly, with no error channel, so a caller has nothing to check before using the pair.
std::pair<bool, std::string> get_pill_dock_state();

// system integration
Result<void> set_autostart(bool enabled);
Result<bool> is_autostart_enabled();
Result<void> mute_media_playback(bool mute);
Result<void> show_system_notification(const std::string& title, const std::string& body);

}  // namespace zelvon::shell

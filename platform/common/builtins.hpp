#pragma once
// The framework's built-in operations ("facility|operation") as every backend answers
// them: the permission check first, then application information, events, the window
// and web-view queries that the seam answers alike on every desktop, clipboard text and
// URL opening through the backend, process exit and restart, the updater. What only a
// backend can say about a window or its web view goes to its callbacks.
//
// Arguments and answers (the calling window is the target of a window or web-view
// operation unless `label` names another; a window that does not exist is an error):
//   "app|version", "app|name", "app|identifier", "app|framework_version"   -> text
//   "app|supports_multiple_windows" -> true    "app|bundle_type" -> null
//   "app|register_listener" -> id    "app|remove_listener" -> null
//   "event|listen" {event} -> id     "event|unlisten" {event, eventId} -> null
//   "event|emit" {event, payload?}   "event|emit_to" {target, event, payload?} -> null
//   "window|get_all" -> [label]      "webview|get_all" -> [{label, windowLabel}]
//   "window|scale_factor" -> number  "window|inner_size" -> {width, height}
//   "window|outer_position", "window|cursor_position" -> {x, y}
//   "window|is_visible", "window|is_minimized", "window|is_maximized" -> boolean
//   "window|current_monitor", "window|primary_monitor", "window|monitor_from_point" {x, y}
//       -> {position, size, workArea: {position, size}, scaleFactor} or null
//   "window|available_monitors" -> [monitor]
//   "window|activity_name", "window|scene_identifier" -> null (no such thing on a desktop)
//   "window|start_dragging", "window|minimize", "window|toggle_maximize",
//   "window|internal_toggle_maximize" (only a window the user may resize and maximise) -> null
//   "clipboard|write_text" {text} -> null      "opener|open_url" {url} -> null
//   "process|restart" -> null, "process|exit" {code?} -> null, then the restart or exit
//   "updater|...", "resources|close": the updater's calls
// An event name is letters, digits and "-", "/", ":", "_". A wrong argument answers
// "invalid args `<key>` for command `<name>`: <what was expected>"; a name that neither
// this piece nor the backend knows answers "command <name> not found".
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

#include "zelvon/platform/app.hpp"

namespace zelvon::platform {

struct BuiltinBackend {
    std::string label;   // the calling window's
    std::string origin;  // where the calling page was loaded from
    std::string framework_version;
    // The rest of "window|..." and "webview|..." (flags, title, theme, the frame's size and
    // the client area's position, the web view's bounds, developer tools) for the target
    // window: the answer, std::out_of_range for an operation the backend does not know,
    // any other exception for a failure.
    using WindowOp = std::function<nlohmann::json(const std::string& op, const Window& target, const nlohmann::json& args)>;
    WindowOp window_op;
    WindowOp webview_op;
    std::function<Result<void>(const std::string& text)> write_clipboard;
    std::function<Result<void>(const std::string& url)> open_url;
};

// A link the user clicked that is not the pages' own (one in a new window, or followed
// away from the application) is handed to the URL opener exactly as the page's call
// "opener|open_url" would be, so the capability's allow-list admits or refuses it; only
// web, e-mail and telephone addresses are handed over at all.
bool link_opens_outside(std::string_view uri);
// The answer of such a hand-over: a refusal or failure becomes one line on stderr.
Responder link_responder();

// Runs the call named `name` for the page of `backend.label` and answers it once. Without
// `description`, or when its permission check refuses, nothing runs and the refusal is
// the answer.
void run_builtin_call(const AppDescription* description, const BuiltinBackend& backend, const std::string& name,
                      const nlohmann::json& args, const Responder& responder);

}  // namespace zelvon::platform

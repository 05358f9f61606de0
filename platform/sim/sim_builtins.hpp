#pragma once
// The framework's built-in operations as the simulated desktop carries them out,
// behind the capability's permission check, and what tests read back from them.
//
// Operations, their arguments and answers (the calling window is the target unless
// `label` names another):
//   "app|version", "app|name", "app|identifier"          {} -> text
//   "event|listen"   {event, target?} -> listener id      "event|unlisten" {event, eventId} -> null
//   "event|emit"     {event, payload?} -> null            "event|emit_to" {target, event, payload?} -> null
//   "window|get_all" -> [label]                   "window|title" -> text
//   "window|scale_factor" -> number                       "window|theme" -> "light"
//   "window|inner_position", "window|outer_position", "window|cursor_position" -> {x, y}
//   "window|inner_size", "window|outer_size" -> {width, height}
//   "window|is_<flag>" -> boolean (fullscreen, minimized, maximized, focused, decorated,
//       resizable, maximizable, minimizable, closable, visible, enabled, always_on_top)
//   "window|current_monitor", "window|primary_monitor", "window|monitor_from_point" {x, y}
//       -> {name, position, size, workArea: {position, size}, scaleFactor} or null
//   "window|available_monitors" -> [monitor]              "window|internal_toggle_maximize" -> null
//   "window|activity_name", "window|scene_identifier" -> null (no such thing on a desktop)
//   "webview|get_all" -> [{label, windowLabel}]  "webview|webview_position" -> {x, y}
//   "webview|webview_size" -> {width, height}             "webview|internal_toggle_devtools" -> null
//   "clipboard|write_text" {text} -> null                 "opener|open_url" {url} -> null
//   "process|restart" -> null, then the recorded restart
// Granted operations not listed here answer an error saying the desktop lacks them.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvon/platform/app.hpp"

namespace zelvon::sim {

// The permission check of run_app's description, then the operation; answers once.
void invoke_builtin(std::string_view label, const std::string& op, const nlohmann::json& args,
                    const platform::Responder& responder);

// A web view's request of `path` from the application's own origin, answered by the
// description's serving function (404 without one).
platform::ServedAsset request_asset(std::string_view path);

// The origin a window's page reports (the application's own origin until changed).
void set_page_origin(std::string_view label, std::string origin);

// The recorded clipboard text, absent until a page writes some.
std::optional<std::string> clipboard_text();
// URLs the pages opened through the URL opener, in order.
std::vector<std::string> opened_urls();

struct SimListener {
    std::uint64_t id = 0;
    std::string event;
};
// The event listeners that the page of `label` holds.
std::vector<SimListener> listeners(std::string_view label);

}  // namespace zelvon::sim

#pragma once
// The web-view application framework as the shell sees it: the builder, the run
// operation, windows by label, events to pages, the event-loop thread, exit and
// restart. Window operations may be called from any thread: the backend carries
// them out on the event-loop thread, at once when the caller is on it; from another
// thread requests are posted (their failures dropped) and queries wait.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

// One application per process; the handle is a cheap token that callbacks pass on.
struct AppHandle {
    std::uint64_t token = 1;
};

// A window of the application, found by label. Cheap to copy; a window that no
// longer exists answers errors.
struct Window {
    std::uint64_t id = 0;
    std::string label;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// One monitor as the framework reports it, physical pixels of the virtual screen.
struct MonitorGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t work_x = 0;
    std::int32_t work_y = 0;
    std::uint32_t work_width = 0;
    std::uint32_t work_height = 0;
    double scale = 1.0;
    bool operator==(const MonitorGeometry&) const = default;
};

// RGBA, 8 bits a channel, not premultiplied, rows from the top.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* rgba = nullptr;  // borrowed from read-only data
    std::size_t size = 0;
};

// ---- window declarations (from the application context) ----
struct WindowSpec {
    std::string label;
    bool create = true;
    std::string url;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title;
    bool fullscreen = false, focus = true, focusable = true, transparent = false;
    bool maximized = false, visible = true, decorations = true, always_on_top = false;
    bool skip_taskbar = false, shadow = true;
};

// ---- calls from pages ----
// The answer of one call: exactly once, a JSON result or an error text. Objects keep
// their members in the order they were written, so that a record reaches the page in
// its declared order.
class Responder {
public:
    using Fn = std::function<void(bool ok, nlohmann::ordered_json value)>;
    Responder() = default;
    explicit Responder(Fn fn) : fn_(std::move(fn)) {}
    void resolve(nlohmann::ordered_json value) const { answer(true, std::move(value)); }
    void reject(std::string error) const { answer(false, nlohmann::ordered_json(std::move(error))); }

private:
    void answer(bool ok, nlohmann::ordered_json value) const {
        if (fn_) fn_(ok, std::move(value));
    }
    Fn fn_;
};

struct CommandCall {
    std::string name;
    nlohmann::json args;         // normally an object
    bool args_are_bytes = false; // the page sent raw bytes instead of JSON
    Window window;               // the window whose page made the call
    Responder responder;
};

// ---- what the backend serves and checks; filled in by the shell from its context ----
struct ServedAsset {
    int status = 404;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
// The origin that backends report to `permit` for the pages they serve through
// `serve`; any other page is remote.
inline constexpr std::string_view kAppOrigin = "zelvon://localhost";

struct AppDescription {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::vector<WindowSpec> windows;
    std::optional<Icon> default_window_icon;
    nlohmann::json updater;  // the "updater" plugin entry
    // Serves one request path of the application's own origin (decoded body).
    std::function<ServedAsset(std::string_view path)> serve;
    // May the page of `label`, at `origin`, call built-in operation `op`
    // ("facility|operation")? URL-scoped operations pass the URL in `url`.
    std::function<bool(std::string_view op, std::string_view label, std::string_view origin,
                       std::string_view url)>
        permit;
};

enum class ShortcutState { Pressed, Released };
struct ShortcutValue;  // shortcut.hpp

enum class WindowEventKind { CloseRequested, Other };
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Other;
    // Set by the hook to refuse a close request.
    bool* prevent_close = nullptr;
};

// ---- the builder: facilities and callbacks, in the order they are added ----
struct Builder {
    // Names of the items in the order they were added ("single_instance",
    // "global_shortcut", "clipboard", "opener", "updater", "process",
    // "window_event", "command_handler", "setup").
    std::vector<std::string> added;

    std::function<void(AppHandle, std::vector<std::string> argv, std::string cwd)> on_second_instance;
    std::function<void(AppHandle, const ShortcutValue&, ShortcutState)> on_shortcut;
    std::function<void(const Window&, WindowEvent&)> on_window_event;
    std::function<bool(CommandCall)> on_command;
    std::function<Result<void>(AppHandle)> on_setup;

    Builder& single_instance(decltype(on_second_instance) fn);
    Builder& global_shortcut(decltype(on_shortcut) fn);
    Builder& clipboard();
    Builder& opener();
    Builder& updater();
    Builder& process();
    Builder& window_event(decltype(on_window_event) fn);
    Builder& command_handler(decltype(on_command) fn);
    Builder& setup(decltype(on_setup) fn);
};

// Builds the application, creates the declared windows (hidden), runs the setup
// hook, then the event loop until exit. On the simulated desktop it returns once
// the setup hook has run, leaving the application to the test.
Result<void> run_app(Builder builder, AppDescription description);

// ---- windows ----
std::optional<Window> get_window(AppHandle app, std::string_view label);
Result<std::uint64_t> native_handle(const Window& w);  // HWND-like

Result<bool> is_visible(const Window& w);
Result<bool> is_minimized(const Window& w);
Result<bool> is_maximized(const Window& w);
Result<double> scale_factor(const Window& w);
Result<PhysicalSize> inner_size(const Window& w);
Result<PhysicalPosition> outer_position(const Window& w);
Result<std::optional<MonitorGeometry>> current_monitor(const Window& w);
Result<std::optional<MonitorGeometry>> monitor_from_point(const Window& w, double x, double y);
Result<std::vector<MonitorGeometry>> available_monitors(const Window& w);

Result<void> show(const Window& w);
Result<void> hide(const Window& w);
Result<void> minimize(const Window& w);
Result<void> unminimize(const Window& w);
Result<void> maximize(const Window& w);
Result<void> unmaximize(const Window& w);
Result<void> set_focus(const Window& w);
Result<void> center(const Window& w);
Result<void> set_size_logical(const Window& w, double width, double height);
Result<void> set_always_on_top(const Window& w, bool on);
Result<void> set_resizable(const Window& w, bool on);
Result<void> set_shadow(const Window& w, bool on);
Result<void> set_focusable(const Window& w, bool on);
Result<void> set_ignore_cursor_events(const Window& w, bool ignore);
Result<void> request_close(const Window& w);  // raises the close-requested event
Result<void> start_dragging(const Window& w);
Result<void> reload(const Window& w);
Result<void> set_icon(const Window& w, const Icon& icon);

std::optional<Icon> default_window_icon(AppHandle app);

// DwmSetWindowAttribute with a 4-byte value.
OsResult<void> set_window_attribute(std::uint64_t hwnd, std::uint32_t attribute, std::uint32_t value);

// ---- events to pages (payload: compact JSON text) ----
Result<void> emit_all(AppHandle app, std::string_view event, std::string_view payload_json);
Result<void> emit_to(AppHandle app, std::string_view label, std::string_view event,
                     std::string_view payload_json);

// ---- the event-loop thread ----
bool is_main_thread();
// Posts `fn` to the event loop; on the main thread runs it at once.
Result<void> run_on_main(AppHandle app, std::function<void()> fn);

// ---- lifetime ----
void exit_app(AppHandle app, int code);
// Runs the exit clean-up, starts the executable again and ends this process with 0.
// On the simulated desktop it is recorded and returns.
void restart_app(AppHandle app);

}  // namespace zelvon::platform

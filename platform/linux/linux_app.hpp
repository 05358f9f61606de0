#pragma once
#include "zelvon/platform/text.hpp"
// The Linux desktop's shared internals: the one application, its GTK windows with
// their web views, and the helpers every facility file uses to reach the GTK
// (event-loop) thread. nlohmann/json comes before any X11 header: X11 defines
// None, Bool and Status as macros.
#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/common/main_thread.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/webview.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _cairo_region cairo_region_t;

namespace zelvon::linux_desktop {

// The scheme and host the embedded pages are served from.
inline constexpr const char* kScheme = "zelvon";
inline constexpr std::string_view kOrigin = platform::kAppOrigin;

// A rectangle of what a page paints, in its CSS pixels from the top-left of the window.
struct PaintedRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct LinuxWindow {
    platform::WindowSpec spec;
    std::uint64_t id = 0;
    GtkWidget* gtk = nullptr;         // the GtkWindow
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::uint64_t xid = 0;            // the toplevel X window, the window's handle
    bool ignore_cursor = false;
    bool shadow = true;
    // Kept by the backend: a GTK window marked not resizable takes its page's size.
    bool resizable = true;
    cairo_region_t* region = nullptr;  // the window region in logical units; null: none
    // What a transparent window's page says it paints, when it asks the shape to keep to that
    // (no compositing manager blends its clear pixels, or its picture moves): the shape is the
    // region cut to these. None: the region alone.
    std::optional<std::vector<PaintedRect>> painted;
    std::vector<std::function<void(platform::ProcessFailedKind)>> on_failed;
    // Its web process died: the next reload gives it a new view in the shared process.
    bool process_gone = false;
    bool renew_view = false;
    std::map<std::uint32_t, std::uint32_t> attributes;
    // The last button press on the page: a move the page asks for starts from it.
    struct Press {
        std::uint32_t time = 0;
        int button = 0;
        int x_root = 0, y_root = 0;
    } last_press;
};

struct LinuxApp {
    platform::Builder builder;
    platform::AppDescription description;
    WebKitWebContext* context = nullptr;
    std::vector<std::unique_ptr<LinuxWindow>> windows;
    std::vector<std::string> argv;
    int exit_code = 0;
    bool running = false;
};

// The application, once run_app has started; null before.
LinuxApp* app();
LinuxWindow* find_window(const platform::Window& w);
LinuxWindow* find_window(std::string_view label);
LinuxWindow* find_window_by_xid(std::uint64_t xid);

// Posts a closure to the GTK main loop (from any thread).
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its value (at once on the main thread).
template <class F>
auto query_on_main(F fn) -> decltype(fn()) {
    return platform::query_on_main_via(std::move(fn), post_to_main);
}

// Carries out a request: at once on the main thread, else posted with its failure dropped.
template <class F>
platform::Result<void> request_on_main(F fn) {
    return platform::request_on_main_via(std::move(fn), post_to_main);
}

// Moves and/or sizes a window in GDK units; a hidden window's X window follows at
// once, as a hidden Win32 window does.
void place_window(LinuxWindow& w, std::optional<std::pair<int, int>> pos, std::optional<std::pair<int, int>> size);

// What other threads read without waking the main thread: each window's state and
// the monitors, refreshed on the main thread after every change. A thread with a
// request still in flight reads through the main thread instead, so it sees its
// own requests done.
struct WindowSnapshot {
    std::string label;
    bool visible = false, minimized = false, maximized = false;
    double scale = 1;
    platform::PhysicalSize size;
    platform::PhysicalPosition position;
    std::optional<platform::MonitorGeometry> monitor;
};
void refresh_snapshot(LinuxWindow& w);
void refresh_snapshots();  // the monitors and every window
// Keeps the monitor list and the snapshots current as the desktop reports changes.
void watch_monitor_changes();
void forget_snapshot(std::uint64_t id);
std::optional<WindowSnapshot> fast_snapshot(const platform::Window& w);
std::vector<WindowSnapshot> window_snapshots();  // from any thread
std::optional<std::vector<platform::MonitorGeometry>> fast_monitors();
// Some(window or none) when the snapshot can answer the lookup.
std::optional<std::optional<platform::Window>> fast_window(std::string_view label);
bool posts_in_flight();

// The window's scale factor (GDK's integer scale on X11).
double window_scale(const LinuxWindow& w);

// The display connection of the calling thread (GDK's on the main thread, an own one
// elsewhere), as an opaque Display*; null when no X display can be opened.
void* thread_display();

// ---- facility hooks called by the application's lifetime ----
platform::Result<void> create_web_context(LinuxApp& a);
// An always-on-top window that takes no focus (the pill) is an overlay: on every workspace,
// above the rest, out of the task bar and pager, and typed so that managers neither focus nor
// tile it. Given before the window is first mapped.
bool is_overlay(const platform::WindowSpec& spec);
// Watches the presses on a window's page (for a move from the press) and, for a resizable
// window without decorations, gives it resize edges. Called for each new view.
void watch_pointer(LinuxWindow& w);
void make_overlay(GtkWindow* window);
void attach_web_view(LinuxApp& a, LinuxWindow& w);
void deliver_event(LinuxWindow& w, std::string_view event, std::string_view payload_json);
void web_cleanup(LinuxApp& a);
// Single instance: claims the instance, or hands over to the running one and ends
// this process with 0.
void claim_single_instance(LinuxApp& a);
void release_single_instance();
// What must not outlive the process, given up on every way out (exit, restart, a fresh start).
void release_process_resources();
void release_tray_files();  // tray.cpp
void restore_borrowed_keys();  // keystrokes.cpp

// engine_recovery.cpp: the web engine's fatal launch errors.
void install_engine_guard();
void note_engine_ran();
struct ResumedWindow {
    std::string label;
    int x = 0, y = 0, width = 0, height = 0;  // physical pixels
};
// The windows a fresh start after an engine failure shows again (once).
std::vector<ResumedWindow> windows_to_resume();
void install_shortcut_filter();
void install_grab_focus_filter();  // grab_focus.cpp
// A window that works while hidden (the pill) keeps its view mapped; after realize.
void map_view_of_hidden_window(LinuxWindow& w);
void release_shortcuts();
void apply_region(LinuxWindow& w);

// A region's rectangles as X shape rectangles (16-bit fields) of a window of this size in X
// pixels: clipped to the window first, so that nothing wraps around when narrowed.
struct ShapeRect {
    std::int16_t x, y;
    std::uint16_t width, height;
};
std::vector<ShapeRect> shape_rectangles(const cairo_region_t* region, int window_width, int window_height);
// The bounding shape of a window of this size in X pixels: its region (null: the whole window)
// cut to the painted rectangles scaled to X pixels, when there are any to keep to.
std::vector<ShapeRect> bounding_rectangles(const cairo_region_t* region, const std::optional<std::vector<PaintedRect>>& painted,
                                           double scale, int window_width, int window_height);
// Reads the painted rectangles a page sends: null clears them; else an array of at most 4096
// objects with finite x, y, width and height. Answers the reason when the value is refused.
platform::Result<std::optional<std::vector<PaintedRect>>> read_painted_rects(const nlohmann::json& value);
// The shape now in force of a transparent window (its rectangles; none when the whole window
// shows): its view's image is renewed once the shape has settled after a change.
void transparent_shape_changed(LinuxWindow& w, const std::vector<ShapeRect>& shown);

// The built-in operations ("facility|operation") that the page of `w`, loaded from
// `origin`, may call; the permission check comes first.
void run_builtin(LinuxWindow& w, std::string origin, const std::string& name, const nlohmann::json& args,
                 const platform::Responder& responder);

// Text helpers shared by the facility files.
using platform::from_utf16;
using platform::to_utf16;

}  // namespace zelvon::linux_desktop

#pragma once
// The application's windows on Win32 with their WebView2 controllers: internals of the
// application framework's files (app, window, webview, bridge).
#include "platform/windows/win_app.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zelvon/platform/webview.hpp"

struct ICoreWebView2Environment;
struct ICoreWebView2Controller;
struct ICoreWebView2;

namespace zelvon::windows_desktop {

struct WinWindow {
    platform::WindowSpec spec;
    std::uint64_t id = 0;
    HWND hwnd = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* view = nullptr;
    bool focusable = true;
    bool ignore_cursor = false;
    bool resizable = true;
    bool shadow = true;
    bool always_on_top = false;
    std::optional<platform::Icon> icon;  // made again at each change of DPI
    // Events sent before the page could take them are delivered once it can: from the
    // completion of its document's navigation, which comes after the bridge and the
    // page's own scripts have run. A reload or a new navigation starts the wait again.
    bool page_ready = false;
    std::vector<std::string> pending_messages;
    bool view_failed = false;  // its web view could not be made: no event waits for it
    // WebView2 reports a hung renderer again every few seconds while it stays hung: the
    // first and the latest report of this hang.
    std::optional<std::chrono::steady_clock::time_point> hang_since, hang_last;
    std::vector<std::function<void(platform::ProcessFailedKind)>> on_failed;
};

struct WinApp {
    platform::Builder builder;
    platform::AppDescription description;
    std::vector<std::unique_ptr<WinWindow>> windows;
    ICoreWebView2Environment* environment = nullptr;
    bool browser_exited = false;  // BrowserProcessExited: the user-data folder is free again
    int exit_code = 0;
    bool running = false;
};

// The application, once run_app has started; null before.
WinApp* app();
WinWindow* find_window(const platform::Window& w);
WinWindow* find_window(std::string_view label);
WinWindow* find_window_by_hwnd(HWND hwnd);

void create_message_window();  // win_app.cpp
void run_exit_cleanup();       // win_app.cpp

// The window's scale factor: its DPI over 96.
double window_scale(HWND hwnd);
std::optional<platform::MonitorGeometry> monitor_geometry(HMONITOR monitor);
std::vector<platform::MonitorGeometry> monitor_list();

// ---- web views (webview.cpp) ----
// Creates the one environment (waiting for it); the error says what is missing.
platform::Result<void> create_web_environment(WinApp& a);
bool web_views_enabled();
void attach_web_view(WinApp& a, WinWindow& w);
void deliver_event(WinWindow& w, std::string_view event, std::string_view payload_json);
void resize_web_view(WinWindow& w);
void release_web_view(WinWindow& w);  // before its window goes
void web_cleanup(WinApp& a);
// Before a restart: waits (the loop running, at most `budget`) until the browser process has
// let go of the user-data folder, which the new copy opens.
void wait_for_browser_exit(WinApp& a, std::chrono::milliseconds budget);
// The web view follows its window: shown or not, and where it is on the screen.
void web_view_visibility(WinWindow& w);
void web_view_moved(WinWindow& w);
// The built-in operations ("facility|operation") that the page of `w`, loaded from
// `origin`, may call; the permission check comes first (bridge.cpp).
void run_builtin(WinWindow& w, std::string origin, const std::string& name, const nlohmann::json& args,
                 const platform::Responder& responder);

}  // namespace zelvon::windows_desktop

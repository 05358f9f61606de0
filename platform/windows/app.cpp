// The application's lifetime on Win32: the builder, run, windows by label, events to
// pages, the event-loop thread, exit and restart.
#include "platform/windows/win_window.hpp"

#include <objbase.h>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace zelvon::windows_desktop {

void create_app_window(WinApp& a, const platform::WindowSpec& spec);  // window.cpp
void flush_pages();          // session_end.cpp
void install_session_end();  // session_end.cpp

namespace {

WinApp* g_app = nullptr;
// run_app reads this before creating the web environment, so disable_web_views has to be called
// earlier to prevent it.
bool g_web_views = true;
bool g_quit_requested = false;
bool g_set_up = false;
constexpr std::chrono::seconds kBrowserExitBudget{10};
std::vector<std::function<void()>> g_after_setup;

}  // namespace

WinApp* app() { return g_app; }

// These two need run_app to have begun: unlike the lookups below, they do not test for a missing
// application.
const platform::Builder& app_builder() { return g_app->builder; }
const platform::AppDescription& app_description() { return g_app->description; }
bool app_added(std::string_view item) {
    if (!g_app) return false;
    for (const auto& s : g_app->builder.added)
        if (s == item) return true;
    return false;
}

// Runs the function at once when setup is over, else keeps it for run_app to call, in order of
// arrival, just before the event loop.
void when_set_up(std::function<void()> fn) {
    if (g_set_up) {
        fn();
        return;
    }
    g_after_setup.push_back(std::move(fn));
}

void disable_web_views() { g_web_views = false; }
bool web_views_enabled() { return g_web_views; }

// Matches by id alone; the label in the handle is not compared. The pointer stays owned by the
// application's window list.
WinWindow* find_window(const platform::Window& w) {
    if (!g_app) return nullptr;
    for (auto& p : g_app->windows)
        if (p->id == w.id) return p.get();
    return nullptr;
}
WinWindow* find_window(std::string_view label) {
    if (!g_app) return nullptr;
    for (auto& p : g_app->windows)
        if (p->spec.label == label) return p.get();
    return nullptr;
}
WinWindow* find_window_by_hwnd(HWND hwnd) {
    // A null handle is turned away first, since a window without a native handle would match it.
    if (!g_app || !hwnd) return nullptr;
    for (auto& p : g_app->windows)
        if (p->hwnd == hwnd) return p.get();
    return nullptr;
}

}  // namespace zelvon::windows_desktop

namespace zelvon::platform {
using namespace zelvon::windows_desktop;

// Starts the application and runs its event loop on the calling thread. It returns to the caller
// only with a start-up error; after a normal quit it ends the process through std::exit with the
// stored exit code.
Result<void> run_app(Builder builder, AppDescription description) {
    static WinApp the_app;
    g_app = &the_app;
    the_app.builder = std::move(builder);
    the_app.description = std::move(description);
    // Geometry is in physical pixels of each monitor: the process is per-monitor aware.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // WebView2 runs its callbacks on this, a single-threaded apartment's, thread.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return err("COM could not be initialised");
    create_message_window();
    if (!message_window()) return err("the message window could not be created (" + os_error_text(GetLastError()) + ")");
    install_session_end();
    // Registered before the web environment is made, so the clean-up on the error paths below
    // covers the web views too.
    add_exit_cleanup([] {
        if (g_app) web_cleanup(*g_app);
    });

    // A second launch hands over before it starts a browser process of its own.
    if (app_added("single_instance")) claim_single_instance();
    register_app_user_model_id();
    if (g_web_views) {
        if (auto env = create_web_environment(the_app); !env) {
            run_exit_cleanup();
            return err(env.error());
        }
    }

    // Windows come before on_setup, which can therefore look them up by label.
    for (const auto& spec : the_app.description.windows)
        if (spec.create) create_app_window(the_app, spec);

    if (the_app.builder.on_setup) {
        auto r = the_app.builder.on_setup(AppHandle{});
        if (!r) {
            run_exit_cleanup();
            return err(r.error());
        }
    }
    the_app.running = true;
    // Set before the waiting functions run: one that calls when_set_up again is then served at
    // once rather than added to a list that is not emptied again.
    g_set_up = true;
    for (auto& fn : std::exchange(g_after_setup, {})) fn();
    MSG msg;
    // The flag catches a quit asked for during setup, when no quit message was posted. GetMessageW
    // answers 0 for the quit message and -1 for an error, and both end the loop.
    while (!g_quit_requested && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    the_app.running = false;
    run_exit_cleanup();
    std::exit(the_app.exit_code);
}

std::optional<Window> get_window(AppHandle, std::string_view label) {
    return query_on_main([label = std::string(label)]() -> std::optional<Window> {
        if (WinWindow* w = find_window(label)) return Window{w->id, w->spec.label};
        return std::nullopt;
    });
}

std::optional<Icon> default_window_icon(AppHandle) {
    if (!g_app) return std::nullopt;
    return g_app->description.default_window_icon;
}

Result<void> emit_all(AppHandle, std::string_view event, std::string_view payload_json) {
    return request_on_main([e = std::string(event), p = std::string(payload_json)]() -> Result<void> {
        if (!g_app) return err("the application is not running");
        for (auto& w : g_app->windows) deliver_event(*w, e, p);
        return {};
    });
}

Result<void> emit_to(AppHandle, std::string_view label, std::string_view event, std::string_view payload_json) {
    return request_on_main([l = std::string(label), e = std::string(event),
                            p = std::string(payload_json)]() -> Result<void> {
        if (!g_app) return err("the application is not running");
        // A label with no window counts as success with nothing delivered.
        if (WinWindow* w = find_window(l)) deliver_event(*w, e, p);
        return {};
    });
}

bool is_main_thread() { return GetCurrentThreadId() == main_thread_id(); }

// On the main thread the function has finished when this returns; from another thread success
// means it was handed over, not that it has run.
Result<void> run_on_main(AppHandle, std::function<void()> fn) {
    if (is_main_thread()) {
        fn();
        return {};
    }
    if (!message_window()) return err("the application is not running");
    post_to_main(std::move(fn));
    return {};
}

void exit_app(AppHandle, int code) {
    if (!is_main_thread()) {
        post_to_main([code] { exit_app(AppHandle{}, code); });
        return;
    }
    if (g_app) g_app->exit_code = code;
    // Three cases follow. A running application leaves its loop by the quit message; one still in
    // setup with a message window does nothing more here and skips the loop later, on this flag;
    // with neither, the process ends on the spot.
    g_quit_requested = true;
    if (g_app && g_app->running) {
        // The pages write what they hold first (bounded), so the quit loses nothing typed.
        flush_pages();
        PostQuitMessage(code);
    } else if (!g_app || !message_window()) {
        run_exit_cleanup();
        std::exit(code);
    }
}

// On the main thread this does not return. std::_Exit skips destructors and exit handlers, so the
// clean-up has to be called by hand first.
void restart_app(AppHandle) {
    if (!is_main_thread()) {
        post_to_main([] { restart_app(AppHandle{}); });
        return;
    }
    // The exit clean-up gives up the single-instance claim, so the new copy takes it, and
    // closes the web views; the browser process then lets go of the user-data folder.
    run_exit_cleanup();
    if (g_app) wait_for_browser_exit(*g_app, kBrowserExitBudget);
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    // A path that does not fit makes the answer equal the buffer size, 1040 characters with
    // MAX_PATH at 260, so that counts as failure too.
    if (n == 0 || n >= std::size(path)) {
        log_line("Could not restart: " + os_error_text(GetLastError()));
        std::_Exit(0);
    }
    // The same command line, so the copy starts as this one did.
    std::wstring cmdline = GetCommandLineW();
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(path, cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        log_line("Could not restart: " + os_error_text(GetLastError()));
    }
    std::_Exit(0);
}

}  // namespace zelvon::platform

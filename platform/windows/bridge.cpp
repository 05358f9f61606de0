// The built-in operations that pages call as "facility|operation": the common ones, the
// permission check first, through platform/common; here what Win32 and WebView2 say of a
// window and its web view, clipboard text and URL opening.
#include "platform/windows/win_window.hpp"
#include "platform/common/builtins.hpp"
#include "platform/windows/clipboard.hpp"

#include <shellapi.h>

#include <WebView2.h>

#include <stdexcept>

namespace zelvon::windows_desktop {
namespace {

using nlohmann::json;

// Turns the target into a window that has a native handle or throws, so the queries below can use
// the handle without testing it.
WinWindow& window_of(const platform::Window& t) {
    WinWindow* w = find_window(t);
    if (!w || !w->hwnd) throw std::runtime_error("window not found: " + t.label);
    return *w;
}

// Empty when there is no environment or WebView2 gives no version. WebView2 allocates the string
// for the caller, so it is copied and then freed with CoTaskMemFree.
std::string runtime_version() {
    WinApp* a = app();
    LPWSTR v = nullptr;
    if (!a || !a->environment || FAILED(a->environment->get_BrowserVersionString(&v)) || !v) return "";
    std::string out = to_utf8(v);
    CoTaskMemFree(v);
    return out;
}

// Answers one window question as JSON. A checked system call that fails throws runtime_error with
// its text, while an unknown operation falls through to out_of_range with the operation's name, so
// the two can be told apart.
json window_query(const std::string& op, const platform::Window& t) {
    WinWindow& w = window_of(t);
    HWND h = w.hwnd;
    if (op == "outer_size") {
        RECT r;
        if (!GetWindowRect(h, &r)) throw std::runtime_error(platform::os_error_text(GetLastError()));
        // The corners are screen coordinates: left 100 and right 900 give a width of 800, frame
        // included.
        return {{"width", r.right - r.left}, {"height", r.bottom - r.top}};
    }
    if (op == "inner_position") {
        // The client area's own corner, 0,0, is converted to screen coordinates, so the caption
        // and frame are left out.
        POINT p{0, 0};
        if (!ClientToScreen(h, &p)) throw std::runtime_error(platform::os_error_text(GetLastError()));
        return {{"x", p.x}, {"y", p.y}};
    }
    if (op == "is_fullscreen") return false;
    if (op == "is_focused") return GetForegroundWindow() == h;
    if (op == "is_decorated") return w.spec.decorations;  // a sizing frame keeps the caption bits
    if (op == "is_resizable") return w.resizable;
    if (op == "is_maximizable") return w.spec.maximizable;
    if (op == "is_minimizable") return w.spec.minimizable;
    if (op == "is_closable") return w.spec.closable;
    if (op == "is_enabled") return IsWindowEnabled(h) != 0;
    if (op == "is_always_on_top") return (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (op == "title") {
        // Holds 511 characters and the terminator; a longer title is cut. A count of 0, for no
        // title or a failure, gives an empty string.
        wchar_t buf[512];
        const int n = GetWindowTextW(h, buf, static_cast<int>(std::size(buf)));
        return to_utf8(std::wstring_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
    }
    if (op == "theme") {
        // Apps use the light theme unless the user chose dark for apps.
        DWORD light = 1, size = sizeof(light);
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
        return light ? "light" : "dark";
    }
    throw std::out_of_range(op);
}

json webview_query(const std::string& op, const platform::Window& t) {
    WinWindow& w = window_of(t);
    // Stays all zero while the window has no controller, so position and size then answer 0
    // instead of failing.
    RECT r{0, 0, 0, 0};
    if (w.controller) w.controller->get_Bounds(&r);
    if (op == "webview_position") return {{"x", r.left}, {"y", r.top}};
    if (op == "webview_size") return {{"width", r.right - r.left}, {"height", r.bottom - r.top}};
    if (op == "internal_toggle_devtools") {
        if (w.view) w.view->OpenDevToolsWindow();
        return nullptr;
    }
    throw std::out_of_range(op);
}

}  // namespace

// Fills a backend for this one call. The label comes from the window passed in, while the window
// callbacks get their target as an argument, which can be another window. The callbacks capture
// nothing, so they do not depend on this window staying open.
void run_builtin(WinWindow& w, std::string origin, const std::string& name, const json& args,
                 const platform::Responder& responder) {
    WinApp* a = app();
    platform::BuiltinBackend backend;
    backend.label = w.spec.label;
    backend.origin = std::move(origin);
    backend.framework_version = runtime_version();
    backend.window_op = [](const std::string& op, const platform::Window& t, const json&) { return window_query(op, t); };
    backend.webview_op = [](const std::string& op, const platform::Window& t, const json&) { return webview_query(op, t); };
    backend.write_clipboard = [](const std::string& text) { return write_clipboard_text(text); };
    backend.open_url = [](const std::string& url) -> platform::Result<void> {
        const auto r = reinterpret_cast<std::intptr_t>(
            ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW answers a value above 32 on success, else an error code.
        if (r <= 32) return platform::err(platform::os_error_text(static_cast<std::uint32_t>(r)));
        return {};
    };
    platform::run_builtin_call(a ? &a->description : nullptr, backend, name, args, responder);
}

}  // namespace zelvon::windows_desktop

// The built-in operations that pages call as "facility|operation", after the
// capability's check: the common ones through platform/common, window and web-view
// queries, clipboard text and URL opening on Win32.
#include "platform/windows/win_window.hpp"
#include "platform/common/builtins.hpp"
#include "platform/windows/clipboard.hpp"

#include <shellapi.h>

#include <WebView2.h>

#include <stdexcept>

namespace zelvon::windows_desktop {
namespace {

using nlohmann::json;

json done(const platform::Result<void>& r) {
    if (!r) throw std::runtime_error(r.error());
    return nullptr;
}

template <class T>
T value_of(platform::Result<T> r) {
    if (!r) throw std::runtime_error(r.error());
    return std::move(r).value();
}

// The window a window operation names: its "label" argument, else the caller's.
WinWindow& target(WinWindow& caller, const json& args) {
    if (args.is_object() && args.contains("label") && args["label"].is_string())
        if (WinWindow* w = find_window(args["label"].get<std::string>())) return *w;
    return caller;
}

std::string runtime_version() {
    WinApp* a = app();
    LPWSTR v = nullptr;
    if (!a || !a->environment || FAILED(a->environment->get_BrowserVersionString(&v)) || !v) return "";
    std::string out = to_utf8(v);
    CoTaskMemFree(v);
    return out;
}

json window_query(const std::string& op, WinWindow& caller, const json& args) {
    WinWindow& w = target(caller, args);
    const platform::Window t{w.id, w.spec.label};
    HWND h = w.hwnd;
    if (op == "scale_factor") return window_scale(h);
    if (op == "inner_size" || op == "outer_size") {
        RECT r;
        if (op == "inner_size" ? !GetClientRect(h, &r) : !GetWindowRect(h, &r))
            throw std::runtime_error(platform::os_error_text(GetLastError()));
        return {{"width", r.right - r.left}, {"height", r.bottom - r.top}};
    }
    if (op == "inner_position" || op == "outer_position") {
        POINT p{0, 0};
        if (op == "inner_position") {
            ClientToScreen(h, &p);
        } else {
            RECT r;
            GetWindowRect(h, &r);
            p = {r.left, r.top};
        }
        return {{"x", p.x}, {"y", p.y}};
    }
    if (op == "is_fullscreen") return false;
    if (op == "is_minimized") return IsIconic(h) != 0;
    if (op == "is_maximized") return IsZoomed(h) != 0;
    if (op == "is_focused") return GetForegroundWindow() == h;
    if (op == "is_decorated") return w.spec.decorations;  // a sizing frame keeps the caption bits
    if (op == "is_resizable") return w.resizable;
    if (op == "is_maximizable") return w.spec.maximizable;
    if (op == "is_minimizable") return w.spec.minimizable;
    if (op == "is_closable") return w.spec.closable;
    if (op == "is_visible") return IsWindowVisible(h) != 0;
    if (op == "is_enabled") return IsWindowEnabled(h) != 0;
    if (op == "is_always_on_top") return (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (op == "title") {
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
    if (op == "current_monitor") return platform::monitor_json(value_of(platform::current_monitor(t)));
    if (op == "primary_monitor") {
        auto all = monitor_list();
        return platform::monitor_json(all.empty() ? std::nullopt : std::optional(all.front()));
    }
    if (op == "monitor_from_point")
        return platform::monitor_json(value_of(platform::monitor_from_point(t, args.value("x", 0.0), args.value("y", 0.0))));
    if (op == "available_monitors") {
        json out = json::array();
        for (const auto& m : monitor_list()) out.push_back(platform::monitor_json(m));
        return out;
    }
    if (op == "cursor_position") {
        POINT p;
        if (!GetCursorPos(&p)) throw std::runtime_error(platform::os_error_text(GetLastError()));
        return {{"x", p.x}, {"y", p.y}};
    }
    if (op == "get_all_windows") {
        json out = json::array();
        for (auto& x : app()->windows) out.push_back(x->spec.label);
        return out;
    }
    // Window controls the capability may grant; the pages fall back to the shell's
    // own commands when it does not.
    if (op == "start_dragging") return done(platform::start_dragging(t));
    if (op == "minimize") return done(platform::minimize(t));
    if (op == "internal_toggle_maximize" || op == "toggle_maximize")
        return done(IsZoomed(h) ? platform::unmaximize(t) : platform::maximize(t));
    throw std::out_of_range(op);
}

json webview_query(const std::string& op, WinWindow& caller) {
    if (op == "get_all_webviews" || op == "get_all") {
        json out = json::array();
        for (auto& x : app()->windows) out.push_back({{"label", x->spec.label}, {"windowLabel", x->spec.label}});
        return out;
    }
    RECT r{0, 0, 0, 0};
    if (caller.controller) caller.controller->get_Bounds(&r);
    if (op == "webview_position") return {{"x", r.left}, {"y", r.top}};
    if (op == "webview_size") return {{"width", r.right - r.left}, {"height", r.bottom - r.top}};
    if (op == "internal_toggle_devtools") {
        if (caller.view) caller.view->OpenDevToolsWindow();
        return nullptr;
    }
    throw std::out_of_range(op);
}

}  // namespace

void run_builtin(WinWindow& w, const std::string& name, const json& args, const platform::Responder& responder) {
    WinApp* a = app();
    platform::BuiltinBackend backend;
    backend.label = w.spec.label;
    backend.framework_version = runtime_version();
    backend.window_op = [&w](const std::string& op, const json& args) { return window_query(op, w, args); };
    backend.webview_op = [&w](const std::string& op, const json&) { return webview_query(op, w); };
    backend.write_clipboard = [](const std::string& text) { return write_clipboard_text(text); };
    backend.open_url = [](const std::string& url) -> platform::Result<void> {
        const auto r = reinterpret_cast<std::intptr_t>(
            ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW answers a value above 32 on success, else an error code.
        if (r <= 32) return platform::err(platform::os_error_text(static_cast<std::uint32_t>(r)));
        return {};
    };
    platform::run_builtin_call(a->description, backend, name, args, responder);
}

}  // namespace zelvon::windows_desktop

// The notification-area icon on Shell_NotifyIconW, with its pop-up menu. A hidden top-level
// window owns both: the menu needs a window that can become the foreground, which the
// message-only window cannot. The icon is added again when the taskbar is (re)created, as
// after a restart of the shell, or at sign-in when the program starts before the taskbar.
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/tray.hpp"

#include "platform/windows/icons.hpp"
#include "platform/windows/tray.hpp"
#include "platform/windows/win_app.hpp"

#include <shellapi.h>

#include <algorithm>
#include <vector>

namespace zelvon::windows_desktop {
namespace {

struct Tray {
    platform::TraySpec spec;
    HWND hwnd = nullptr;
    HMENU menu = nullptr;
    HICON icon = nullptr;
    UINT callback = WM_APP + 1;  // the window is ours alone
    UINT taskbar_created = 0;
    bool added = false;
};
Tray* g_tray = nullptr;  // main thread only; kept for the life of the process

NOTIFYICONDATAW icon_data(const Tray& t) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = t.hwnd;
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_MESSAGE | NIF_TIP | (t.icon ? NIF_ICON : 0);
    nid.uCallbackMessage = t.callback;
    nid.hIcon = t.icon;
    const std::wstring tip = to_wide(t.spec.tooltip);
    // The tooltip holds 127 units and its terminator; a surrogate pair is never cut in two.
    std::size_t n = std::min<std::size_t>(tip.size(), std::size(nid.szTip) - 1);
    if (n > 0 && n < tip.size() && tip[n - 1] >= 0xD800 && tip[n - 1] <= 0xDBFF) --n;
    std::copy(tip.begin(), tip.begin() + static_cast<std::ptrdiff_t>(n), nid.szTip);
    return nid;
}

bool add_icon(Tray& t) {
    NOTIFYICONDATAW nid = icon_data(t);
    t.added = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
    return t.added;
}

// The notification area shows a small icon at the DPI of the taskbar's monitor, which the
// hidden owner window shares; it is made again when the display changes and whenever the
// taskbar is created again.
void make_tray_icon(Tray& t) {
    if (!t.spec.icon) return;
    HICON fresh = icon_from_rgba(*t.spec.icon, small_icon_size(GetDpiForWindow(t.hwnd)));
    if (!fresh) return;
    if (t.icon) DestroyIcon(t.icon);
    t.icon = fresh;
}

void icon_event(Tray& t, platform::TrayIconEvent::Kind kind, platform::MouseButton button, platform::ButtonState state) {
    if (!t.spec.on_icon) return;
    platform::TrayIconEvent ev;
    ev.kind = kind;
    ev.button = button;
    ev.state = state;
    ev.id = app_description().identifier;
    POINT p{};
    GetCursorPos(&p);
    ev.x = p.x;
    ev.y = p.y;
    t.spec.on_icon(platform::AppHandle{}, ev);
}

void show_menu(Tray& t) {
    POINT p{};
    GetCursorPos(&p);
    // Without being the foreground window the menu would not close when the user clicks
    // elsewhere; the posted message lets it close at once after a choice.
    SetForegroundWindow(t.hwnd);
    const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                       (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
    const int chosen = static_cast<int>(TrackPopupMenu(t.menu, flags, p.x, p.y, 0, t.hwnd, nullptr));
    PostMessageW(t.hwnd, WM_NULL, 0, 0);
    if (chosen >= 1 && static_cast<std::size_t>(chosen) <= t.spec.menu.size() && t.spec.on_menu)
        t.spec.on_menu(platform::AppHandle{}, t.spec.menu[static_cast<std::size_t>(chosen) - 1].id);
}

void mouse_message(Tray& t, UINT mouse) {
    using Kind = platform::TrayIconEvent::Kind;
    using platform::ButtonState;
    using platform::MouseButton;
    switch (mouse) {
        case WM_LBUTTONDOWN: icon_event(t, Kind::Click, MouseButton::Left, ButtonState::Down); break;
        case WM_RBUTTONDOWN: icon_event(t, Kind::Click, MouseButton::Right, ButtonState::Down); break;
        case WM_MBUTTONDOWN: icon_event(t, Kind::Click, MouseButton::Middle, ButtonState::Down); break;
        case WM_MBUTTONUP: icon_event(t, Kind::Click, MouseButton::Middle, ButtonState::Up); break;
        case WM_LBUTTONDBLCLK: icon_event(t, Kind::DoubleClick, MouseButton::Left, ButtonState::Up); break;
        case WM_RBUTTONDBLCLK: icon_event(t, Kind::DoubleClick, MouseButton::Right, ButtonState::Up); break;
        case WM_MBUTTONDBLCLK: icon_event(t, Kind::DoubleClick, MouseButton::Middle, ButtonState::Up); break;
        case WM_MOUSEMOVE: icon_event(t, Kind::Move, MouseButton::Left, ButtonState::Up); break;
        // The menu opens on the release of either button.
        case WM_LBUTTONUP:
            icon_event(t, Kind::Click, MouseButton::Left, ButtonState::Up);
            show_menu(t);
            break;
        case WM_RBUTTONUP:
            icon_event(t, Kind::Click, MouseButton::Right, ButtonState::Up);
            show_menu(t);
            break;
        default: break;
    }
}

LRESULT CALLBACK tray_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_tray && hwnd == g_tray->hwnd) {
        if (msg == g_tray->callback && wp == kTrayIconId) {
            mouse_message(*g_tray, LOWORD(lp));
            return 0;
        }
        if ((g_tray->taskbar_created && msg == g_tray->taskbar_created) || msg == WM_DPICHANGED ||
            msg == WM_DISPLAYCHANGE) {
            if (!g_tray->hwnd) return 0;
            make_tray_icon(*g_tray);
            if (msg == g_tray->taskbar_created || !g_tray->added) {
                add_icon(*g_tray);
            } else {
                NOTIFYICONDATAW nid = icon_data(*g_tray);
                Shell_NotifyIconW(NIM_MODIFY, &nid);
            }
            return 0;
        }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

HWND tray_window() {
    return query_on_main([] { return g_tray ? g_tray->hwnd : nullptr; });
}

HICON tray_icon() {
    return query_on_main([] { return g_tray ? g_tray->icon : nullptr; });
}

UINT tray_callback_message() {
    return query_on_main([] { return g_tray ? g_tray->callback : 0u; });
}

void remove_tray() {
    query_on_main([] {
        if (!g_tray || !g_tray->hwnd) return;
        NOTIFYICONDATAW nid = icon_data(*g_tray);
        if (g_tray->added) Shell_NotifyIconW(NIM_DELETE, &nid);
        g_tray->added = false;
        DestroyWindow(g_tray->hwnd);
        g_tray->hwnd = nullptr;
        if (g_tray->menu) DestroyMenu(g_tray->menu);
        g_tray->menu = nullptr;
        if (g_tray->icon) DestroyIcon(g_tray->icon);
        g_tray->icon = nullptr;
    });
}

}  // namespace zelvon::windows_desktop

namespace zelvon::platform {
using namespace zelvon::windows_desktop;

Result<void> check_menu_item(const MenuItem& item) {
    if (item.id.empty()) return err("a menu item needs an id");
    if (item.text.find('\0') != std::string::npos) return err("a menu item's text must not hold a NUL character");
    return {};
}

Result<void> build_tray(AppHandle, TraySpec spec) {
    return query_on_main([spec = std::move(spec)]() mutable -> Result<void> {
        if (g_tray) return err("the tray icon is already built");
        for (const auto& item : spec.menu)
            if (auto r = check_menu_item(item); !r) return r;
        auto tray = std::make_unique<Tray>();
        tray->spec = std::move(spec);
        tray->menu = CreatePopupMenu();
        if (!tray->menu) return err("the tray menu could not be created: " + os_error_text(GetLastError()));
        for (std::size_t i = 0; i < tray->spec.menu.size(); ++i) {
            const auto& item = tray->spec.menu[i];
            const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
            if (!AppendMenuW(tray->menu, flags, i + 1, to_wide(item.text).c_str())) {
                const DWORD code = GetLastError();
                DestroyMenu(tray->menu);
                return err("the tray menu item \"" + item.id + "\" could not be created: " + os_error_text(code));
            }
        }
        tray->hwnd = create_helper_window(L"ZelvonTrayOwner", tray_proc, L"", true);
        if (!tray->hwnd) {
            const DWORD code = GetLastError();
            DestroyMenu(tray->menu);
            return err("the tray icon could not be created: " + os_error_text(code));
        }
        make_tray_icon(*tray);
        tray->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        // A window of lower integrity (the shell's own) must be able to tell us.
        if (tray->taskbar_created) ChangeWindowMessageFilterEx(tray->hwnd, tray->taskbar_created, MSGFLT_ALLOW, nullptr);
        g_tray = tray.release();
        if (!add_icon(*g_tray))
            log_line("The tray icon could not be added yet (" + os_error_text(GetLastError()) +
                     "); it is added when the taskbar appears");
        add_exit_cleanup(remove_tray);
        return {};
    });
}

}  // namespace zelvon::platform

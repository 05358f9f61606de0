// The application's windows on Win32: creation with the declared styles, the window
// operations in physical pixels, monitors with their work areas and scale, icons and
// DWM attributes.
#include "platform/windows/win_window.hpp"
#include "platform/windows/icons.hpp"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>

namespace zelvon::windows_desktop {

void focus_web_view(WinWindow& w);  // webview.cpp

namespace {

using platform::err;
using platform::Result;

constexpr const wchar_t* kWindowClass = L"ZelvonWindow";
// Ids start at 1, so the default id 0 of a WinWindow belongs to no created window. A failed
// creation still uses up its number, and none is given twice.
std::uint64_t g_next_window_id = 1;

// Null until WM_NCCREATE has stored the pointer and again once destroy_window has cleared it;
// window_proc then leaves the message to the default handling.
WinWindow* from_hwnd(HWND hwnd) { return reinterpret_cast<WinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// A frameless window that the user may resize keeps the system's sizing frame: its caption
// band is handed to the client (WM_NCCALCSIZE), the left, right and bottom borders stay
// non-client, where the system draws them invisible with the shadow and answers the sizing
// hit tests. The caption and system-menu bits give it the system's snapping, animations and
// window menu.
bool keeps_sizing_frame(const platform::WindowSpec& s, bool resizable) { return !s.decorations && resizable; }

// `resizable` is passed apart from the spec because set_resizable changes the live value while the
// spec keeps the declared one. WS_VISIBLE is never part of the answer: a new window starts hidden,
// and set_resizable has to carry the state bits over itself.
DWORD style_of(const platform::WindowSpec& s, bool resizable) {
    if (keeps_sizing_frame(s, resizable)) {
        DWORD st = WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN;
        if (s.closable) st |= WS_SYSMENU;
        if (s.minimizable) st |= WS_MINIMIZEBOX;
        if (s.maximizable) st |= WS_MAXIMIZEBOX;
        return st;
    }
    if (!s.decorations) {
        DWORD st = WS_POPUP | WS_CLIPCHILDREN;
        if (s.minimizable) st |= WS_MINIMIZEBOX;
        if (s.maximizable && resizable) st |= WS_MAXIMIZEBOX;
        return st;
    }
    DWORD st = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (s.closable) st |= WS_SYSMENU;
    if (s.minimizable) st |= WS_MINIMIZEBOX;
    if (s.maximizable && resizable) st |= WS_MAXIMIZEBOX;
    if (resizable) st |= WS_THICKFRAME;
    return st;
}

DWORD ex_style_of(const platform::WindowSpec& s) {
    DWORD ex = 0;
    // The page's own transparency reaches the desktop only without a redirection surface.
    if (s.transparent) ex |= WS_EX_NOREDIRECTIONBITMAP;
    if (s.always_on_top) ex |= WS_EX_TOPMOST;
    // A tool window stays off the taskbar, while WS_EX_APPWINDOW asks for a button there, so
    // exactly one of the two is set.
    if (s.skip_taskbar) ex |= WS_EX_TOOLWINDOW;
    else ex |= WS_EX_APPWINDOW;
    if (!s.focusable) ex |= WS_EX_NOACTIVATE;
    return ex;
}

std::int32_t to_physical(double logical, double scale) {
    // Halves round away from zero: 101 logical pixels at scale 1.5 are 151.5, so 152. The clamp
    // comes before the cast because converting a double outside the integer's range is undefined.
    double v = std::round(logical * scale);
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The non-client band on each side of a window that is not maximised, at `dpi`.
RECT frame_insets(HWND hwnd, UINT dpi) {
    // Growing an empty rectangle by the frame yields the band widths directly, with left and top
    // negative: {-8, -31, 8, 8} becomes insets of 8, 31, 8 and 8. A frameless sizing window then
    // has its top set to 0, as WM_NCCALCSIZE gives that band to the client.
    RECT r{0, 0, 0, 0};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&r, style, FALSE, ex, dpi);
    RECT in{-r.left, -r.top, r.right, r.bottom};
    const WinWindow* w = from_hwnd(hwnd);
    if (w && keeps_sizing_frame(w->spec, w->resizable)) in.top = 0;
    return in;
}

// The outer size of a window whose client area is `width` x `height` physical pixels.
SIZE outer_for_client(HWND hwnd, int width, int height, UINT dpi) {
    // With insets of 8 left, right and bottom and 0 on top, a client of 800 x 600 needs a window
    // of 816 x 608.
    const RECT in = frame_insets(hwnd, dpi);
    return {width + in.left + in.right, height + in.top + in.bottom};
}
SIZE outer_for_client(HWND hwnd, int width, int height) {
    return outer_for_client(hwnd, width, height, GetDpiForWindow(hwnd));
}

HMONITOR primary_monitor() {
    const POINT origin{0, 0};
    return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
}

// The callback gets an id and a label, not the WinWindow, so that what it keeps can be looked up
// again later. It may close the window, so `w` is not read after the call. `prevent` is null for
// events that cannot be refused.
void report(WinWindow* w, platform::WindowEventKind kind, bool* prevent) {
    WinApp* a = app();
    if (!a || !a->builder.on_window_event || !w) return;
    platform::WindowEvent ev{kind, prevent};
    a->builder.on_window_event(platform::Window{w->id, w->spec.label}, ev);
}

void destroy_window(WinWindow* w) {
    WinApp* a = app();
    if (!a) return;
    // The predicate does the teardown itself, while the WinWindow is still alive. The web view
    // goes before its window, and the user data is cleared before DestroyWindow, whose messages
    // arrive synchronously and must not reach this object. The erase then frees it, so pointers to
    // it end here.
    std::erase_if(a->windows, [w](const std::unique_ptr<WinWindow>& p) {
        if (p.get() != w) return false;
        HWND hwnd = p->hwnd;
        release_web_view(*p);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
        return true;
    });
}

bool set_window_icon(WinWindow& w, const platform::Icon& icon);

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The creation parameter is the WinWindow that create_app_window allocated. Its `hwnd` stays
    // null until CreateWindowExW returns, though messages such as WM_NCCALCSIZE arrive before
    // that; the size calculations here therefore use the procedure's own `hwnd`.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        EnableNonClientDpiScaling(hwnd);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    WinWindow* w = from_hwnd(hwnd);
    if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
    // Pollers sleep while nothing they read changes: a window's place, size or visibility,
    // or a monitor's layout, scale or work area (broadcast to every top-level window).
    if (msg == WM_WINDOWPOSCHANGED || msg == WM_DISPLAYCHANGE || msg == WM_DPICHANGED ||
        (msg == WM_SETTINGCHANGE && wp == SPI_SETWORKAREA))
        platform::wake_input_waiters();
    if (msg == WM_WINDOWPOSCHANGED) web_view_visibility(*w);  // shown, hidden, minimised, restored
    // The shortcut follows the layout typed with here; only the message window's handlers hear it.
    if (msg == WM_INPUTLANGCHANGE) SendMessageW(message_window(), msg, wp, lp);
    switch (msg) {
        case WM_CLOSE: {
            // The callback refuses the close by setting this through the event's pointer.
            // Returning 0 in both cases keeps DefWindowProcW from destroying the window on its
            // own, which would bypass destroy_window and leave its entry in the list.
            bool prevent = false;
            report(w, platform::WindowEventKind::CloseRequested, &prevent);
            if (!prevent) destroy_window(w);  // the close goes ahead: the window is forgotten
            return 0;
        }
        case WM_GETMINMAXINFO: {
            if (!w->resizable) break;
            auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
            const double scale = GetDpiForWindow(hwnd) / 96.0;
            // The limits are logical client sizes, but the system wants outer physical ones: a
            // minimum width of 400 at 144 DPI is 600, and 616 with side borders of 8 each. An
            // absent dimension goes in as 0 and its result is dropped, leaving the system's own
            // limit.
            auto apply = [&](POINT& pt, const std::optional<double>& lw, const std::optional<double>& lh) {
                SIZE outer = outer_for_client(hwnd, lw ? to_physical(*lw, scale) : 0, lh ? to_physical(*lh, scale) : 0);
                if (lw) pt.x = outer.cx;
                if (lh) pt.y = outer.cy;
            };
            if (w->spec.min_width || w->spec.min_height) apply(mm->ptMinTrackSize, w->spec.min_width, w->spec.min_height);
            if (w->spec.max_width || w->spec.max_height) apply(mm->ptMaxTrackSize, w->spec.max_width, w->spec.max_height);
            return 0;
        }
        case WM_SIZE:
            // The web view is fitted before the event goes out, so that a callback reacting to the
            // new size finds it already resized.
            resize_web_view(*w);
            report(w, platform::WindowEventKind::Other, nullptr);
            break;
        case WM_MOVE:
            web_view_moved(*w);
            report(w, platform::WindowEventKind::Other, nullptr);
            break;
        case WM_NCCALCSIZE: {
            if (!keeps_sizing_frame(w->spec, w->resizable)) break;
            // Both forms of the message start with the proposed window rectangle, which
            // becomes the client rectangle.
            auto* r = reinterpret_cast<RECT*>(lp);
            // Saved first because DefWindowProcW overwrites the rectangle in place. For a
            // maximised window from -8 to 1048 whose default client ends at 1040, the bottom band
            // is 8, so the client's top becomes -8 + 8 = 0.
            const LONG top = r->top;
            const LONG bottom = r->bottom;
            const LRESULT res = DefWindowProcW(hwnd, msg, wp, lp);
            // A maximised window's frame hangs off the monitor: the client keeps a top band
            // as deep as the bottom one, so that none of the page is off-screen.
            r->top = IsZoomed(hwnd) ? top + (bottom - r->bottom) : top;
            return res;
        }
        case WM_GETDPISCALEDSIZE: {
            // The system's own answer would add the caption this window gives to its client.
            if (!keeps_sizing_frame(w->spec, w->resizable) || IsZoomed(hwnd) || IsIconic(hwnd)) break;
            const UINT dpi = static_cast<UINT>(wp);
            // The new DPI over the current one, as the window has not changed yet. Going from 96
            // to 144 gives 1.5, so a client of 800 x 600 becomes 1200 x 900, to which the borders
            // at the new DPI are added. Scaling the outer size instead would let rounding and
            // border widths alter the client.
            const double k = static_cast<double>(dpi) / GetDpiForWindow(hwnd);
            RECT c;
            GetClientRect(hwnd, &c);
            *reinterpret_cast<SIZE*>(lp) = outer_for_client(hwnd, static_cast<int>(std::lround(c.right * k)),
                                                            static_cast<int>(std::lround(c.bottom * k)), dpi);
            // TRUE tells the system to use the size written above; FALSE would make it scale the
            // window linearly.
            return TRUE;
        }
        case WM_DPICHANGED: {
            // The rectangle the system proposes for the new DPI, already carrying the size
            // answered to WM_GETDPISCALEDSIZE where that was handled. The icons are then made
            // again, since their pixel sizes depend on the DPI.
            const RECT* r = reinterpret_cast<const RECT*>(lp);
            SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            if (w->icon) set_window_icon(*w, *w->icon);
            return 0;
        }
        case WM_MOUSEACTIVATE:
            // The click still reaches the window but does not activate it. This goes with
            // WS_EX_NOACTIVATE, and set_focusable switches both together.
            if (!w->focusable) return MA_NOACTIVATE;
            break;
        case WM_SETFOCUS:
            // The frame window has no use for the keyboard itself, so focus it receives, from the
            // system or from set_focus, is passed on to the page.
            focus_web_view(*w);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void register_window_class() {
    static bool done = false;
    if (done) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Without a brush the system erases nothing before the page paints, so no background colour
    // flashes through on a resize.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    done = true;
}

void apply_shadow(WinWindow& w) {
    if (w.spec.decorations) return;  // a framed window has the system's shadow
    // A frameless window gets DWM's shadow from a one-pixel frame extended into it.
    const int m = w.shadow ? 1 : 0;
    MARGINS margins{m, m, m, m};
    DwmExtendFrameIntoClientArea(w.hwnd, &margins);
}

// The title bar and the task switcher want the small and the large icon at the window's DPI.
bool set_window_icon(WinWindow& w, const platform::Icon& icon) {
    const UINT dpi = GetDpiForWindow(w.hwnd);
    HICON big = icon_from_rgba(icon, large_icon_size(dpi));
    HICON small = icon_from_rgba(icon, small_icon_size(dpi));
    // Both sizes or neither: if one cannot be made, the other is freed and the window keeps its
    // present icons.
    if (!big || !small) {
        if (big) DestroyIcon(big);
        if (small) DestroyIcon(small);
        return false;
    }
    // Remembered only after both handles exist, so a failed call leaves the earlier image as the
    // one WM_DPICHANGED makes again.
    w.icon = icon;
    // WM_SETICON returns the handle it replaces, null the first time. The old icons are destroyed
    // only after the window has let go of them, and the comparison below avoids freeing one handle
    // twice.
    HICON old_big = reinterpret_cast<HICON>(SendMessageW(w.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)));
    HICON old_small = reinterpret_cast<HICON>(SendMessageW(w.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)));
    // The icons this backend made before are its own to free.
    if (old_big) DestroyIcon(old_big);
    if (old_small && old_small != old_big) DestroyIcon(old_small);
    return true;
}

// A window operation on the main thread; the window, looked up again there, may be gone.
template <class T, class F>
Result<T> with_window(const platform::Window& win, F fn) {
    // The handle is captured by value and resolved only inside the closure, because a window can
    // be closed between the call and its turn on the main thread. The WinWindow reference given to
    // `fn` must not outlive that call.
    return query_on_main([win, fn = std::move(fn)]() -> Result<T> {
        WinWindow* w = find_window(win);
        if (!w || !w->hwnd) return err("window not found");
        return fn(*w);
    });
}

template <class F>
Result<void> request(const platform::Window& win, F fn) {
    // The same lookup as with_window, but a caller on another thread does not wait. `fn` may run
    // after that caller has returned, so it must own what it captures; set_icon copies its image
    // for this reason.
    return request_on_main([win, fn = std::move(fn)]() -> Result<void> {
        WinWindow* w = find_window(win);
        if (!w || !w->hwnd) return err("window not found");
        return fn(*w);
    });
}

// Where the client area starts within the window rectangle.
POINT client_origin_in_window(HWND hwnd) {
    // A client starting at screen point (108, 131) in a window at (100, 100) gives (8, 31). If
    // either call fails the answer is (0, 0).
    POINT p{0, 0};
    RECT r;
    if (!ClientToScreen(hwnd, &p) || !GetWindowRect(hwnd, &r)) return {0, 0};
    return {p.x - r.left, p.y - r.top};
}

void set_ex_style(HWND hwnd, DWORD add, DWORD remove) {
    LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // Bits in both masks end up removed. When nothing changes the function stops here and spares
    // the window a frame recalculation.
    LONG_PTR next = (ex | add) & ~static_cast<LONG_PTR>(remove);
    if (next == ex) return;
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, next);
    // Windows caches frame data, so a style written with SetWindowLongPtrW takes full effect only
    // after a SetWindowPos with SWP_FRAMECHANGED. The other flags keep place, size, order and
    // activation as they are.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

double window_scale(HWND hwnd) {
    const UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 0;
    // A null or invalid handle has DPI 0 and gives 1.0, so callers can multiply or divide by the
    // result without a check. 144 DPI gives 1.5.
    return dpi ? dpi / 96.0 : 1.0;
}

std::optional<platform::MonitorGeometry> monitor_geometry(HMONITOR monitor) {
    if (!monitor) return std::nullopt;
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (!GetMonitorInfoW(monitor, &mi)) return std::nullopt;
    UINT dx = 96, dy = 96;
    // A failed query, or a zero, counts as 96 DPI, so the scale is never zero. `dy` is there
    // because the call requires it; the horizontal value alone sets the scale.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dx, &dy)) || dx == 0) dx = 96;
    platform::MonitorGeometry g;
    // Positions are signed, in virtual-screen coordinates: a monitor left of the primary one may
    // run from -1920 to 0, giving x = -1920 and width 1920.
    g.x = mi.rcMonitor.left;
    g.y = mi.rcMonitor.top;
    g.width = static_cast<std::uint32_t>(mi.rcMonitor.right - mi.rcMonitor.left);
    g.height = static_cast<std::uint32_t>(mi.rcMonitor.bottom - mi.rcMonitor.top);
    g.work_x = mi.rcWork.left;
    g.work_y = mi.rcWork.top;
    g.work_width = static_cast<std::uint32_t>(mi.rcWork.right - mi.rcWork.left);
    g.work_height = static_cast<std::uint32_t>(mi.rcWork.bottom - mi.rcWork.top);
    g.scale = dx / 96.0;
    return g;
}

// The primary monitor first, the others in the system's order.
std::vector<platform::MonitorGeometry> monitor_list() {
    std::vector<HMONITOR> handles;
    // The enumeration finishes before the call returns, so passing the local vector's address
    // through LPARAM is enough. Returning TRUE asks for the next monitor.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(m);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&handles));
    const HMONITOR primary = primary_monitor();
    // Stable, so the rest keep their order: B, P, C with P as primary becomes P, B, C. A monitor
    // that can no longer be queried is left out below.
    std::stable_partition(handles.begin(), handles.end(), [primary](HMONITOR m) { return m == primary; });
    std::vector<platform::MonitorGeometry> out;
    for (HMONITOR m : handles)
        if (auto g = monitor_geometry(m)) out.push_back(*g);
    return out;
}

void create_app_window(WinApp& a, const platform::WindowSpec& spec) {
    register_window_class();
    // Allocated before the window because window_proc receives its address during creation. If
    // creation fails, the unique_ptr frees it and the application's list was never touched.
    auto w = std::make_unique<WinWindow>();
    w->spec = spec;
    w->id = g_next_window_id++;
    w->focusable = spec.focusable;
    w->resizable = spec.resizable;
    w->shadow = spec.shadow;
    w->always_on_top = spec.always_on_top;
    // Created hidden and placed on the primary monitor at its scale; WM_DPICHANGED keeps
    // the logical size when the window later moves to another monitor.
    const auto mon = monitor_geometry(primary_monitor());
    const double scale = mon ? mon->scale : 1.0;
    // The size given here is provisional: it is the client size used as an outer size, since the
    // frame can be measured only once a window exists. The SetWindowPos below corrects it.
    HWND hwnd = CreateWindowExW(ex_style_of(spec), kWindowClass, to_wide(spec.title).c_str(),
                                style_of(spec, spec.resizable), CW_USEDEFAULT, CW_USEDEFAULT,
                                to_physical(spec.width, scale), to_physical(spec.height, scale), nullptr, nullptr,
                                GetModuleHandleW(nullptr), w.get());
    if (!hwnd) {
        platform::log_line("Could not create window " + spec.label + ": " + platform::os_error_text(GetLastError()));
        return;
    }
    w->hwnd = hwnd;
    // The window's own DPI, which may differ from the primary monitor's if the system placed it
    // elsewhere.
    const double s = window_scale(hwnd);
    const SIZE outer = outer_for_client(hwnd, to_physical(spec.width, s), to_physical(spec.height, s));
    int x = 0, y = 0;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // A position counts only when both coordinates are given; one alone falls through to centring
    // or the system's placement. It is an offset from the primary monitor's corner: 100 at scale
    // 1.5 lands 150 pixels in.
    if (spec.x && spec.y) {
        x = to_physical(*spec.x, s) + (mon ? mon->x : 0);
        y = to_physical(*spec.y, s) + (mon ? mon->y : 0);
    } else if (spec.center && mon) {
        // A work area 1920 wide and a window of 816 leave 1104, so 552 on each side. The cast
        // keeps the subtraction signed: a window wider than the work area gets a negative offset
        // instead of a huge unsigned one.
        x = mon->work_x + (static_cast<int>(mon->work_width) - outer.cx) / 2;
        y = mon->work_y + (static_cast<int>(mon->work_height) - outer.cy) / 2;
    } else {
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(hwnd, nullptr, x, y, outer.cx, outer.cy, flags);
    apply_shadow(*w);
    if (a.description.default_window_icon) set_window_icon(*w, *a.description.default_window_icon);
    // Taken before the move into the list. The object stays at its heap address when the vector
    // grows, so this pointer and the one in the window's user data remain valid.
    WinWindow* raw = w.get();
    a.windows.push_back(std::move(w));
    if (web_views_enabled()) attach_web_view(a, *raw);
    if (spec.visible) {
        ShowWindow(hwnd, spec.maximized ? SW_SHOWMAXIMIZED : (spec.focusable && spec.focus ? SW_SHOW : SW_SHOWNOACTIVATE));
    } else if (spec.maximized) {
        // Maximised while hidden: shown maximised later.
        WINDOWPLACEMENT wp{};
        // GetWindowPlacement needs the length filled in. Reading the placement first carries the
        // normal rectangle set above through to SetWindowPlacement.
        wp.length = sizeof(wp);
        GetWindowPlacement(hwnd, &wp);
        wp.showCmd = SW_HIDE;
        wp.flags |= WPF_RESTORETOMAXIMIZED;
        SetWindowPlacement(hwnd, &wp);
    }
}

}  // namespace zelvon::windows_desktop

namespace zelvon::platform {
using namespace zelvon::windows_desktop;

Result<std::uint64_t> native_handle(const Window& win) {
    return with_window<std::uint64_t>(win, [](WinWindow& w) -> Result<std::uint64_t> {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(w.hwnd));
    });
}

Result<bool> is_visible(const Window& win) {
    return with_window<bool>(win, [](WinWindow& w) -> Result<bool> { return IsWindowVisible(w.hwnd) != 0; });
}
Result<bool> is_minimized(const Window& win) {
    return with_window<bool>(win, [](WinWindow& w) -> Result<bool> { return IsIconic(w.hwnd) != 0; });
}
Result<bool> is_maximized(const Window& win) {
    return with_window<bool>(win, [](WinWindow& w) -> Result<bool> { return IsZoomed(w.hwnd) != 0; });
}
Result<double> scale_factor(const Window& win) {
    return with_window<double>(win, [](WinWindow& w) -> Result<double> { return window_scale(w.hwnd); });
}
Result<PhysicalSize> inner_size(const Window& win) {
    return with_window<PhysicalSize>(win, [](WinWindow& w) -> Result<PhysicalSize> {
        RECT r;
        if (!GetClientRect(w.hwnd, &r)) return err(os_error_text(GetLastError()));
        // The lower bound of 0 keeps a negative difference from wrapping to about four billion in
        // the unsigned result.
        return PhysicalSize{static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
                            static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
    });
}
Result<PhysicalPosition> outer_position(const Window& win) {
    return with_window<PhysicalPosition>(win, [](WinWindow& w) -> Result<PhysicalPosition> {
        RECT r;
        if (!GetWindowRect(w.hwnd, &r)) return err(os_error_text(GetLastError()));
        // The window rectangle includes the sizing borders the system draws invisible, so this can
        // lie a few pixels left of the visible edge.
        return PhysicalPosition{r.left, r.top};
    });
}
Result<std::optional<MonitorGeometry>> current_monitor(const Window& win) {
    return with_window<std::optional<MonitorGeometry>>(win, [](WinWindow& w) -> Result<std::optional<MonitorGeometry>> {
        // The nearest monitor is taken even when the window lies wholly off-screen, whereas
        // monitor_from_point answers with an empty optional for a point on none. That is a
        // success, unlike the error for a missing window.
        return monitor_geometry(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST));
    });
}
Result<std::optional<MonitorGeometry>> monitor_from_point(const Window& win, double x, double y) {
    return with_window<std::optional<MonitorGeometry>>(win, [x, y](WinWindow&) -> Result<std::optional<MonitorGeometry>> {
        // Rounded down, not towards zero: -0.5 becomes -1, which lies on a monitor to the left,
        // while truncation would give 0 and the one to the right.
        const POINT pt{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y))};
        return monitor_geometry(MonitorFromPoint(pt, MONITOR_DEFAULTTONULL));
    });
}
Result<std::vector<MonitorGeometry>> available_monitors(const Window& win) {
    // The window serves only to reach the main thread and to fail if it is gone; the list does not
    // depend on it.
    return with_window<std::vector<MonitorGeometry>>(win, [](WinWindow&) -> Result<std::vector<MonitorGeometry>> {
        return monitor_list();
    });
}

Result<void> show(const Window& win) {
    return request(win, [](WinWindow& w) -> Result<void> {
        ShowWindow(w.hwnd, w.focusable ? SW_SHOW : SW_SHOWNOACTIVATE);
        return {};
    });
}
namespace {
// One ShowWindow on the main thread; with `only_if` (IsIconic, IsZoomed) a window not in
// that state is left as it is.
Result<void> show_command(const Window& win, int command, BOOL (*only_if)(HWND) = nullptr) {
    return request(win, [command, only_if](WinWindow& w) -> Result<void> {
        // The state is tested on the main thread just before the command, not when the caller
        // asked, so earlier queued requests are taken into account.
        if (!only_if || only_if(w.hwnd)) ShowWindow(w.hwnd, command);
        return {};
    });
}
}  // namespace

Result<void> hide(const Window& win) { return show_command(win, SW_HIDE); }
Result<void> minimize(const Window& win) { return show_command(win, SW_MINIMIZE); }
// SW_RESTORE undoes either state, so without the test this would also shrink a maximised window.
// unmaximize has the opposite guard, which keeps it from bringing back a minimised one.
Result<void> unminimize(const Window& win) { return show_command(win, SW_RESTORE, IsIconic); }
Result<void> maximize(const Window& win) { return show_command(win, SW_MAXIMIZE); }
Result<void> unmaximize(const Window& win) { return show_command(win, SW_RESTORE, IsZoomed); }
Result<void> set_focus(const Window& win) {
    return request(win, [](WinWindow& w) -> Result<void> {
        // A window that takes no focus reports success and stays as it is. Otherwise SetFocus
        // leads to WM_SETFOCUS, where the page gets the keyboard.
        if (!w.focusable) return {};
        SetForegroundWindow(w.hwnd);
        SetFocus(w.hwnd);
        return {};
    });
}
Result<void> center(const Window& win) {
    return request(win, [](WinWindow& w) -> Result<void> {
        auto mon = monitor_geometry(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST));
        RECT r;
        if (!mon || !GetWindowRect(w.hwnd, &r)) return err("monitor unavailable");
        // Centres on the monitor the window is on now, not the primary one. With a work area
        // starting at -1920 and 1920 wide, a window of 800 goes to -1920 + 560 = -1360.
        const int x = mon->work_x + (static_cast<int>(mon->work_width) - (r.right - r.left)) / 2;
        const int y = mon->work_y + (static_cast<int>(mon->work_height) - (r.bottom - r.top)) / 2;
        SetWindowPos(w.hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return {};
    });
}
Result<void> set_size_logical(const Window& win, double width, double height) {
    return request(win, [width, height](WinWindow& w) -> Result<void> {
        const double s = window_scale(w.hwnd);
        // The size asked for is the client's: 800 x 600 at scale 1.25 is 1000 x 750, and the frame
        // is added around it.
        const SIZE outer = outer_for_client(w.hwnd, to_physical(width, s), to_physical(height, s));
        SetWindowPos(w.hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return {};
    });
}
Result<void> set_always_on_top(const Window& win, bool on) {
    return request(win, [on](WinWindow& w) -> Result<void> {
        w.always_on_top = on;
        // SWP_NOZORDER is absent here because the place in the order is the very thing being
        // changed.
        SetWindowPos(w.hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return {};
    });
}
Result<void> set_resizable(const Window& win, bool on) {
    return request(win, [on](WinWindow& w) -> Result<void> {
        // The client keeps its place and size while the frame around it changes, and a
        // window region (in window coordinates) keeps its place over the client.
        const POINT before = client_origin_in_window(w.hwnd);
        RECT client;
        GetClientRect(w.hwnd, &client);
        // Turned into screen coordinates, both corners at once, before the style changes, as the
        // client's offset inside the window is about to move.
        MapWindowPoints(w.hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
        // Set before the frame is recalculated: frame_insets and the WM_NCCALCSIZE handler both
        // read this field and would otherwise work with the old frame.
        w.resizable = on;
        // style_of knows only the declared look. Without these bits, the new style would make the
        // window lose its record of being visible, minimised or maximised.
        const LONG_PTR kept = GetWindowLongPtrW(w.hwnd, GWL_STYLE) & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        SetWindowLongPtrW(w.hwnd, GWL_STYLE, kept | style_of(w.spec, on));
        const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
        // The system governs the size of a maximised or minimised window, so only its frame is
        // recalculated.
        if (IsZoomed(w.hwnd) || IsIconic(w.hwnd)) {
            SetWindowPos(w.hwnd, nullptr, 0, 0, 0, 0, flags | SWP_NOMOVE | SWP_NOSIZE);
        } else {
            // The insets now follow the new style. If a bare client of 800 x 600 at (100, 100)
            // gains borders of 8 left, right and bottom, the window moves to (92, 100) and becomes
            // 816 x 608, while the client stays put.
            const RECT in = frame_insets(w.hwnd, GetDpiForWindow(w.hwnd));
            SetWindowPos(w.hwnd, nullptr, client.left - in.left, client.top - in.top,
                         client.right - client.left + in.left + in.right,
                         client.bottom - client.top + in.top + in.bottom, flags);
        }
        const POINT after = client_origin_in_window(w.hwnd);
        // In that example the client's origin went from (0, 0) to (8, 0), so the region moves 8 to
        // the right. GetWindowRgn copies into a region that must already exist, hence the empty
        // one, and returns ERROR when the window has none.
        if (after.x != before.x || after.y != before.y) {
            HRGN rgn = CreateRectRgn(0, 0, 0, 0);
            if (GetWindowRgn(w.hwnd, rgn) != ERROR) {
                OffsetRgn(rgn, after.x - before.x, after.y - before.y);
                if (SetWindowRgn(w.hwnd, rgn, TRUE)) rgn = nullptr;  // the system owns it now
            }
            if (rgn) DeleteObject(rgn);
        }
        return {};
    });
}
Result<void> set_shadow(const Window& win, bool on) {
    return request(win, [on](WinWindow& w) -> Result<void> {
        w.shadow = on;
        apply_shadow(w);
        return {};
    });
}
Result<void> set_focusable(const Window& win, bool on) {
    return request(win, [on](WinWindow& w) -> Result<void> {
        w.focusable = on;
        set_ex_style(w.hwnd, on ? 0 : WS_EX_NOACTIVATE, on ? WS_EX_NOACTIVATE : 0);
        return {};
    });
}
Result<void> set_ignore_cursor_events(const Window& win, bool ignore) {
    return request(win, [ignore](WinWindow& w) -> Result<void> {
        w.ignore_cursor = ignore;
        // Clicks fall through a window only when it is both layered and transparent to hits.
        const DWORD bits = WS_EX_TRANSPARENT | WS_EX_LAYERED;
        set_ex_style(w.hwnd, ignore ? bits : 0, ignore ? 0 : bits);
        // A window that has just become layered is not drawn until its attributes are set; alpha
        // 255 keeps it fully opaque.
        if (ignore) SetLayeredWindowAttributes(w.hwnd, 0, 255, LWA_ALPHA);
        return {};
    });
}
Result<void> request_close(const Window& win) {
    return request(win, [](WinWindow& w) -> Result<void> {
        // Goes through the WM_CLOSE case like a click on the close button, so the callback can
        // refuse it. `w` may be freed when this returns and is not used afterwards.
        SendMessageW(w.hwnd, WM_CLOSE, 0, 0);
        return {};
    });
}
Result<void> start_dragging(const Window& win) {
    return request(win, [](WinWindow& w) -> Result<void> {
        // The move loop follows the mouse until the button is released, so it is not started
        // without a press.
        if (!platform::key_down(platform::primary_mouse_button())) return err("the primary mouse button is not down");
        POINT pt;
        GetCursorPos(&pt);
        // The window that took the press may hold the mouse capture, which would keep the move
        // loop from getting the mouse. The message is then posted, so this request returns before
        // the loop begins.
        ReleaseCapture();
        // The system's move loop, as a press on a title bar starts it.
        PostMessageW(w.hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
        return {};
    });
}
Result<void> set_icon(const Window& win, const Icon& icon) {
    return request(win, [icon](WinWindow& w) -> Result<void> {
        if (!set_window_icon(w, icon)) return err("the icon could not be made");
        return {};
    });
}

OsResult<void> set_window_attribute(std::uint64_t hwnd, std::uint32_t attribute, std::uint32_t value) {
    // The call reads the value through a pointer and a byte count, so it is given a DWORD of its
    // own. The handle is used directly, without a window lookup or a switch to the main thread,
    // and a failure carries the HRESULT's bits.
    const DWORD v = value;
    const HRESULT hr = DwmSetWindowAttribute(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(hwnd)),
                                             static_cast<DWORD>(attribute), &v, sizeof(v));
    if (FAILED(hr)) return Err{static_cast<std::uint32_t>(hr)};
    return {};
}

}  // namespace zelvon::platform

// The shell on the Windows backend without web views (there is no WebView2 runtime under
// Wine): the real builder, context and setup hook, then checks of what the backend did to
// the desktop, read back through Win32 itself. Each check prints "CHECK <name> ok" or
// "CHECK <name> FAILED: <what was seen>"; the run ends with "HARNESS DONE failures=<n>".
//   zelvon_windows_harness            the running copy, which runs the checks
//   zelvon_windows_harness second...  a later launch: must hand over and end with 0
//   zelvon_windows_harness hold-clipboard MS EVENT  opens the clipboard, sets the named event,
//                                     keeps the clipboard open MS milliseconds and ends with 0
//   zelvon_windows_harness echo...    prints its arguments as the C runtime read them (a JSON
//                                     array on stdout, "echo" excluded), a line on stderr, ends with 7
// The running copy prints "READY second" when it waits for the later launch, and
// "READY layout <n> <setxkbmap arguments>" when it waits for the script to load that X keymap
// (Wine's keyboard follows it) and to make the file $ZELVON_TEST_LAYOUT_FLAG.<n>.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/startup.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/http.hpp"
#include "zelvon/platform/keystrokes.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/profile.hpp"
#include "zelvon/platform/shortcut.hpp"
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/uri.hpp"

#include "platform/windows/clipboard.hpp"
#include "platform/windows/tray.hpp"
#include "platform/windows/win_app.hpp"
#include "platform/windows/win_window.hpp"

#include <shellapi.h>
#include <shobjidl.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>

#include "shell/state.hpp"
#include "shell/system_integration.hpp"

using namespace zelvon;
using nlohmann::json;
using platform::AppHandle;

namespace {

// The default budget of a wait. It is long because a slow machine must not fail a check; a
// condition that never holds costs the full minute.
constexpr auto kDeadline = std::chrono::seconds(60);
// Compared letter for letter with what get_active_shortcut answers, so the spelling matters as
// well as the keys.
const char* const kDefaultShortcut = "CommandOrControl+Shift+D";

// Failed checks so far. The closing line prints the count, and a count above zero turns into exit
// code 1.
std::atomic<int> g_failures{0};
// The shell's command handler, copied from the builder before run_app consumes it. command() calls
// it on the main thread.
std::function<bool(platform::CommandCall)> g_dispatch;
// The windows the application describes, copied before the description is moved into run_app.
// check_windows holds the native windows against them.
std::vector<platform::WindowSpec> g_specs;

// Guards the two records below: the wrapped hooks in main() write them while the checks thread
// polls them.
std::mutex g_seen_mutex;
std::vector<std::string> g_shortcut_reports;  // "Pressed" / "Released"
// Arguments and working folder of the later launch, empty until the second-instance hook has run.
std::optional<std::pair<std::vector<std::string>, std::string>> g_second_instance;

// Flushes after each line, since stdout to a pipe is buffered and a script waiting for a READY
// line would otherwise not see it while this program waits for the script.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Records a result without stopping the run, so later checks still execute after a failure. What
// was seen is printed only for a failed check.
void check(const std::string& name, bool ok, const std::string& seen = {}) {
    if (ok) {
        say("CHECK " + name + " ok");
    } else {
        ++g_failures;
        say("CHECK " + name + " FAILED: " + seen);
    }
}

// Polls `cond` until it holds or the deadline passes.
bool wait_until(const std::function<bool()>& cond, std::chrono::seconds budget = kDeadline) {
    // The condition is tried before the clock is looked at, so it runs at least once whatever the
    // budget. A condition that blocks by itself, such as one sending a window message with a 5
    // second limit, can run past the end.
    const auto end = std::chrono::steady_clock::now() + budget;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(20);
    }
    return true;
}

std::string hex(std::uint64_t v) {
    // The longest result is "0x", 16 digits and the terminator, 19 characters in all.
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// What a command answered. When ok is false, value holds the error, usually the message text; the
// default is a failure, so an unanswered command can't pass as a success.
struct Answer {
    bool ok = false;
    json value;
    std::string text() const { return (ok ? "ok " : "error ") + value.dump(); }
};

// One shell command as a page of `label` would call it.
Answer command(const std::string& name, json args, const std::string& label = "main") {
    // Shared with the responder, because this function may give up at the deadline while the
    // command is still running. A late answer then sets a promise that still exists.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    auto window = platform::get_window(AppHandle{}, label);
    platform::CommandCall call;
    call.name = name;
    call.args = std::move(args);
    // An unknown label leaves the call without its window rather than failing here, so the command
    // itself decides what to answer.
    if (window) call.window = *window;
    call.responder = platform::Responder([promise](bool ok, nlohmann::ordered_json v) {
        // Printed and parsed again to turn ordered JSON into plain JSON, so that comparing objects
        // does not depend on the order of their keys.
        promise->set_value(Answer{ok, json::parse(v.dump())});
    });
    (void)platform::run_on_main(AppHandle{}, [call] { g_dispatch(call); });
    // Blocks the calling thread while the main thread runs the command, so this must be called
    // from the checks thread; on the main thread the wait would hold up the work it waits for.
    if (future.wait_for(kDeadline) != std::future_status::ready) return Answer{false, "no answer in time"};
    return future.get();
}

// Gives null both for an unknown label and for a window without a native handle; the callers that
// can meet this test for it.
HWND hwnd_of(const std::string& label) {
    auto w = platform::get_window(AppHandle{}, label);
    if (!w) return nullptr;
    auto h = platform::native_handle(*w);
    return h ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*h)) : nullptr;
}

// Reads a window's region as rectangles in window coordinates. The kind goes out separately
// because an empty list alone can't tell a window with an empty region from one with no region.
std::vector<RECT> region_rects(HWND hwnd, int* kind) {
    std::vector<RECT> out;
    // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    *kind = GetWindowRgn(hwnd, rgn);
    // ERROR here is the answer for a window that has no region set, which means it is not clipped.
    // An empty region is NULLREGION and passes this test.
    if (*kind != ERROR) {
        // The first call has no buffer and answers the bytes needed; the second fills a buffer of
        // that size.
        const DWORD size = GetRegionData(rgn, 0, nullptr);
        std::vector<unsigned char> buf(size);
        auto* data = reinterpret_cast<RGNDATA*>(buf.data());
        if (size && GetRegionData(rgn, size, data)) {
            // The rectangles follow the header as one packed array of nCount entries, so they can
            // be copied as a range.
            const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
            out.assign(rects, rects + data->rdh.nCount);
        }
    }
    // This is the caller's copy; deleting it does not touch the region the window uses.
    DeleteObject(rgn);
    return out;
}

// Writes a rectangle as left, top, right, bottom, for example [10,20,110,70], and an empty list as
// "none", for the failure texts.
std::string describe_rects(const std::vector<RECT>& rects) {
    std::string s;
    for (const auto& r : rects)
        s += "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom) + "]";
    return s.empty() ? "none" : s;
}

std::string describe_rect(const RECT& r) { return describe_rects({r}); }

// A window's outer and client rectangles in the same coordinates, so border depths come from plain
// subtraction.
struct Frame {
    RECT window{}, client{};  // both on the screen
    std::string text() const { return "window=" + describe_rect(window) + " client=" + describe_rect(client); }
};

Frame frame_of(HWND h) {
    Frame f;
    GetWindowRect(h, &f.window);
    GetClientRect(h, &f.client);
    // GetClientRect counts from the client's own corner, so its left and top are 0. The rectangle
    // is passed as two points to move both corners to the screen.
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&f.client), 2);
    return f;
}

// The frameless form on both sides: no band above the client, and a sizing border of one
// depth on the left, right and bottom, or none at all.
bool sizing_borders_only(const Frame& f) {
    // The left border sets the depth the other two must match. With d = 8, a window from 100 to
    // 516 across needs a client from 108 to 508, equal tops, and a window bottom 8 below the
    // client's.
    const LONG d = f.client.left - f.window.left;
    return d > 0 && f.client.top == f.window.top && f.window.right - f.client.right == d &&
           f.window.bottom - f.client.bottom == d;
}
// Without a frame the client covers the window exactly, so the two screen rectangles are equal.
bool no_frame(const Frame& f) { return EqualRect(&f.window, &f.client) != FALSE; }

// Compares the native windows with the application's description. It has to run before the checks
// that open windows, because it expects them hidden.
void check_windows() {
    for (const auto& spec : g_specs) {
        HWND h = hwnd_of(spec.label);
        if (!h) {
            check("window " + spec.label, false, "no native window");
            // A missing window is a failed check of its own; the remaining windows are still
            // looked at.
            continue;
        }
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
        const auto ex = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE));
        const Frame f = frame_of(h);
        // Gathered before judging, so a failure shows the whole state and not just the property
        // that was wrong.
        const std::string seen = "style=" + hex(style) + " exstyle=" + hex(ex) +
                                 " visible=" + std::to_string(IsWindowVisible(h) != FALSE) + " " + f.text();
        bool ok = !IsWindowVisible(h);
        // No window has a caption; a resizable one keeps sizing borders, the others no frame.
        ok = ok && !spec.decorations && (spec.resizable ? sizing_borders_only(f) : no_frame(f));
        // Style bits are compared as equal to the described value, so a bit set without being
        // asked for fails just as a missing one does.
        ok = ok && ((style & WS_THICKFRAME) != 0) == spec.resizable;
        ok = ok && ((ex & WS_EX_TOPMOST) != 0) == spec.always_on_top;
        ok = ok && ((ex & WS_EX_TOOLWINDOW) != 0) == spec.skip_taskbar;
        // The sense is turned round here: a window that must not take the focus is the one that
        // carries WS_EX_NOACTIVATE.
        ok = ok && ((ex & WS_EX_NOACTIVATE) != 0) == !spec.focusable;
        // The setup hook makes the pill let the cursor through.
        if (spec.label == "main") ok = ok && (ex & (WS_EX_TRANSPARENT | WS_EX_LAYERED)) == (WS_EX_TRANSPARENT | WS_EX_LAYERED);
        check("window " + spec.label + " hidden with its styles", ok, seen);
    }
}

void check_region() {
    HWND pill = hwnd_of("main");
    int kind = 0;
    auto rects = region_rects(pill, &kind);
    // NULLREGION is a region with nothing in it, so nothing of the pill shows or takes clicks. A
    // window with no region would read as ERROR and be fully visible.
    check("pill starts with an empty region", kind == NULLREGION,
          "kind=" + std::to_string(kind) + " rects=" + describe_rects(rects));
    // Two rectangles that don't touch, so their union can't shrink to one rectangle and the window
    // must report a complex region.
    platform::Region a = platform::create_rect_region(10, 20, 110, 70);
    platform::Region b = platform::create_rect_region(200, 0, 260, 40);
    platform::combine_region(a, a, b, platform::CombineMode::Or);
    // The union now lives in a, so b is no longer needed and is freed separately.
    platform::delete_region(b);
    auto set = platform::set_window_region(reinterpret_cast<std::uintptr_t>(pill), a, true);
    // The system owns a region once a window has accepted it. It may be deleted here only when
    // setting it failed.
    if (!set) platform::delete_region(a);
    rects = region_rects(pill, &kind);
    // The same shape is built again straight through Win32, so the comparison does not rest on the
    // platform functions under test.
    HRGN expect = CreateRectRgn(10, 20, 110, 70);
    HRGN other = CreateRectRgn(200, 0, 260, 40);
    CombineRgn(expect, expect, other, RGN_OR);
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    // EqualRgn compares the areas covered, so the result does not depend on how either region was
    // put together.
    const bool equal = GetWindowRgn(pill, got) == COMPLEXREGION && EqualRgn(expect, got);
    for (HRGN r : {expect, other, got}) DeleteObject(r);
    check("pill region reads back as set", set.ok() && equal,
          "kind=" + std::to_string(kind) + " rects=" + describe_rects(rects));
}

// Asks a window which part of it lies at a screen point. The timeout keeps a hung window from
// stopping the run.
LRESULT hit_test(HWND h, LONG x, LONG y) {
    // Stays in place when the message times out, so a window that doesn't answer counts as a wrong
    // hit and not as whatever was in memory.
    DWORD_PTR answer = HTERROR;
    // The message carries 16 bits per coordinate. The casts keep the low bits, so a point left of
    // or above the primary monitor keeps its negative value.
    SendMessageTimeoutW(h, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), SMTO_ABORTIFHUNG,
                        5000, &answer);
    return static_cast<LRESULT>(answer);
}

// Hit tests on a window's edges and near its top, in screen coordinates.
std::string wrong_hits(HWND h, const Frame& f) {
    // The border depth comes from the window itself, so the probes land in the middle of the
    // border at whatever scale is in use.
    const LONG d = f.client.left - f.window.left;
    const LONG mid_x = (f.window.left + f.window.right) / 2, mid_y = (f.window.top + f.window.bottom) / 2;
    struct Case {
        const char* where;
        LONG x, y;
        LRESULT want;
    };
    // Right and bottom lie one past the last pixel, hence the - 1. With a depth of 8 and a window
    // from 100 to 500 across, the left border is probed at 104 and the right one at 495.
    const Case cases[] = {
        {"left border", f.window.left + d / 2, mid_y, HTLEFT},
        {"right border", f.window.right - 1 - d / 2, mid_y, HTRIGHT},
        {"bottom border", mid_x, f.window.bottom - 1 - d / 2, HTBOTTOM},
        {"bottom-left corner", f.window.left, f.window.bottom - 1, HTBOTTOMLEFT},
        {"bottom-right corner", f.window.right - 1, f.window.bottom - 1, HTBOTTOMRIGHT},
        {"top edge", mid_x, f.window.top, HTCLIENT},
        {"near the top", mid_x, f.window.top + 3, HTCLIENT},
        {"client's top-left", f.client.left, f.client.top, HTCLIENT},
    };
    std::string wrong;
    for (const auto& c : cases) {
        const LRESULT got = hit_test(h, c.x, c.y);
        // Goes on after a mismatch and gathers them, so one run shows the complete pattern. An
        // empty result means that the window answered as wanted throughout.
        if (got != c.want) wrong += std::string(" ") + c.where + "=" + std::to_string(got) + " (want " + std::to_string(c.want) + ");";
    }
    return wrong;
}

// Text for a failure message: the size, or the error when the size could not be read.
std::string size_text(const platform::Result<platform::PhysicalSize>& s) {
    return s ? std::to_string(s->width) + "x" + std::to_string(s->height) : s.error();
}

bool client_size_is(const Frame& f, LONG w, LONG h) {
    return f.client.right - f.client.left == w && f.client.bottom - f.client.top == h;
}

// Sends one mouse event. Without the absolute flag, dx and dy are movements relative to the
// current position, and button events leave them at 0.
bool send_mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT i{};
    i.type = INPUT_MOUSE;
    i.mi.dwFlags = flags;
    i.mi.dx = dx;
    i.mi.dy = dy;
    return SendInput(1, &i, sizeof i) == 1;
}

// A frameless resizable window keeps sizing borders outside its client (the web view covers
// the client), gives the caption's band to the client, and keeps the sizes the shell asks for.
void check_sizing_frames() {
    auto dashboard = platform::get_window(AppHandle{}, "dashboard");
    auto scratchpad = platform::get_window(AppHandle{}, "scratchpad");
    auto pill = platform::get_window(AppHandle{}, "main");
    if (!dashboard || !scratchpad || !pill) {
        check("windows for the frame checks", false, "a window is missing");
        return;
    }
    HWND dash = hwnd_of("dashboard");
    auto scale_seen = platform::scale_factor(*dashboard);
    // A scale that can't be read counts as 1, so the checks go on in unscaled pixels.
    const double scale = scale_seen ? *scale_seen : 1.0;
    // Rounds logical units to whole pixels: 900 at a scale of 1.25 gives 1125.
    const auto px = [scale](double logical) { return static_cast<LONG>(std::lround(logical * scale)); };

    // The requests run on the main thread in order; the query after them sees their result.
    (void)platform::unmaximize(*dashboard);
    (void)platform::set_size_logical(*dashboard, 900, 600);
    auto inner = platform::inner_size(*dashboard);
    Frame f = frame_of(dash);
    // The size is read both through the platform function and from the native window, so a wrong
    // answer from inner_size can't hide a wrong window.
    check("dashboard's inner size is the size asked for",
          inner && inner->width == static_cast<std::uint32_t>(px(900)) && inner->height == static_cast<std::uint32_t>(px(600)) &&
              client_size_is(f, px(900), px(600)),
          size_text(inner) + " " + f.text());
    check("dashboard has sizing borders left, right and bottom and none above", sizing_borders_only(f), f.text());
    // Needs the frame just read: the probe points are worked out from it, so the window must not
    // move in between.
    const std::string wrong = wrong_hits(dash, f);
    check("dashboard's borders answer the sizing hit tests, its top the client", wrong.empty(), wrong + " " + f.text());

    // At another DPI the client keeps its logical size and the frame has no caption band.
    SIZE scaled{0, 0};
    // Turns the scale back into dots per inch, 96 being a scale of 1, so a scale of 1.5 gives 144.
    const UINT dpi = static_cast<UINT>(std::lround(96 * scale));
    // The system sends this message before a DPI change to learn the size the window wants.
    // Sending it by hand tests the answer without a second monitor; zero would mean that the
    // window left it unanswered.
    const LRESULT taken = SendMessageW(dash, WM_GETDPISCALEDSIZE, dpi * 2, reinterpret_cast<LPARAM>(&scaled));
    // What is left after taking away the doubled client is the frame. At scale 1 with borders of
    // 12 the answer would be 1824 x 1212, leaving 24 at the sides and 12 below. A caption band
    // would add to the height and break the 2 to 1 ratio.
    const LONG sides = scaled.cx - 2 * px(900), below = scaled.cy - 2 * px(600);
    check("dashboard's size at twice the DPI keeps the client and adds no caption",
          taken && below > 0 && sides == 2 * below,
          "answered=" + std::to_string(taken) + " size=" + std::to_string(scaled.cx) + "x" + std::to_string(scaled.cy));

    // Maximised, the frame hangs off the monitor and the client is the work area.
    (void)platform::maximize(*dashboard);
    (void)platform::is_maximized(*dashboard);
    f = frame_of(dash);
    MONITORINFO mi{};
    // The system reads the structure's size to know its version, and GetMonitorInfoW fails without
    // it.
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(dash, MONITOR_DEFAULTTONEAREST), &mi);
    check("maximised dashboard's client is the monitor's work area",
          IsZoomed(dash) && EqualRect(&f.client, &mi.rcWork), f.text() + " work=" + describe_rect(mi.rcWork));
    (void)platform::unmaximize(*dashboard);
    // Maximising and restoring must lead back to the size asked for before, which shows that the
    // borders are not counted into or out of the client on the way.
    inner = platform::inner_size(*dashboard);
    f = frame_of(dash);
    check("unmaximised dashboard gets its size and borders back",
          !IsZoomed(dash) && client_size_is(f, px(900), px(600)) && sizing_borders_only(f), f.text());

    // A real drag on the right border widens the window.
    const Frame before = frame_of(dash);
    const LONG d = before.client.left - before.window.left;
    // Half the border's depth in from the last column and half way down, clear of the corners,
    // which would size in two directions.
    const LONG grab_x = before.window.right - 1 - d / 2, grab_y = (before.window.top + before.window.bottom) / 2;
    // On a loaded machine the press may arrive before the pointer is on the border, and the
    // moves before the sizing loop has begun: each waits for the one before.
    SetCursorPos(grab_x, grab_y);
    // Outcomes of the waits in this drag are not checked one by one; a step that never arrives
    // shows in the final width.
    wait_until([&] {
        POINT p;
        return GetCursorPos(&p) && p.x == grab_x && p.y == grab_y;
    }, std::chrono::seconds(5));
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    wait_until([&] {
        // The system marks the window's thread with GUI_INMOVESIZE once its sizing loop runs, and
        // only then do moves change the width.
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(GetWindowThreadProcessId(dash, nullptr), &info) && (info.flags & GUI_INMOVESIZE);
    }, std::chrono::seconds(5));
    // Steps below the pointer's acceleration threshold, each once the last has arrived.
    for (LONG step = 1; step <= 12; ++step) {
        // Twelve steps of 5 pixels move the border 60 pixels. The check asks for at least 50,
        // which leaves some room for where the loop took its starting point.
        send_mouse(MOUSEEVENTF_MOVE, 5, 0);
        wait_until([&] {
            POINT p;
            return GetCursorPos(&p) && p.x >= grab_x + step * 5;
        }, std::chrono::seconds(5));
    }
    // Ends the sizing loop, and is sent even if a step ran out of time, so the button does not
    // stay down for the checks that follow.
    send_mouse(MOUSEEVENTF_LEFTUP);
    const bool wider = wait_until([&] { return frame_of(dash).window.right >= before.window.right + 50; }, std::chrono::seconds(20));
    f = frame_of(dash);
    // The left edge and the client's height must stay as they were, so a move of the whole window
    // or a drag on a corner does not pass.
    check("a drag on the dashboard's right border widens it",
          wider && f.window.left == before.window.left && f.client.bottom - f.client.top == before.client.bottom - before.client.top,
          "before " + before.text() + " after " + f.text());

    // The scratchpad cannot be made smaller than its minimum client size.
    (void)platform::set_size_logical(*scratchpad, 100, 100);
    // The request for 100 x 100 is below the minimum in both directions, so the size read here is
    // the minimum itself.
    inner = platform::inner_size(*scratchpad);
    check("scratchpad's minimum is a client of 480 x 560",
          inner && inner->width == static_cast<std::uint32_t>(px(480)) && inner->height == static_cast<std::uint32_t>(px(560)),
          size_text(inner) + " " + frame_of(hwnd_of("scratchpad")).text());

    // The pill window switched to the dashboard mode and back at run time: the frame comes and
    // goes around a client that keeps its size, and its region stays over the same client pixels.
    // Hidden, so that the watcher does not dock it meanwhile.
    auto hidden = command("hide_pill", json::object());
    // Looked up again only as a handle; the mode switches below change this window in place, and
    // its size and style are read through the same handle throughout.
    HWND ph = hwnd_of("main");
    if (!hidden.ok || IsWindowVisible(ph)) check("pill hidden for the mode switch", false, hidden.text());
    platform::Region shape = platform::create_rect_region(10, 20, 110, 70);
    auto shaped = platform::set_window_region(reinterpret_cast<std::uintptr_t>(ph), shape, true);
    // As in check_region, the shape still belongs to this code only if the window refused it.
    if (!shaped) platform::delete_region(shape);
    // The bounding box of the window's current region, or a zero rectangle without one. The shape
    // set here is a single rectangle, so its box describes it completely.
    const auto region_box = [ph] {
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        RECT box{};
        if (GetWindowRgn(ph, rgn) != ERROR) GetRgnBox(rgn, &box);
        DeleteObject(rgn);
        return box;
    };
    auto mode = command("set_window_mode", {{"mode", "dashboard"}});
    inner = platform::inner_size(*pill);
    f = frame_of(ph);
    // How far the client has moved in from the window's left edge now that there is a border.
    const LONG pd = f.client.left - f.window.left;
    RECT box = region_box();
    // A region is measured from the window's corner, so it must move right by the border to stay
    // on the same client pixels. With a border of 8 it goes from 10..110 to 18..118; the top
    // stays, as no band is added above.
    const RECT moved{10 + pd, 20, 110 + pd, 70};
    check("pill window in dashboard mode has sizing borders around a client of 1120 x 740",
          mode.ok && client_size_is(f, px(1120), px(740)) && sizing_borders_only(f) && wrong_hits(ph, f).empty(),
          mode.text() + " " + f.text() + wrong_hits(ph, f));
    check("pill window's region stays over its client when the frame comes",
          shaped.ok() && EqualRect(&box, &moved), describe_rect(box) + " want " + describe_rect(moved));
    mode = command("set_window_mode", {{"mode", "pill"}});
    inner = platform::inner_size(*pill);
    f = frame_of(ph);
    box = region_box();
    // With the frame gone, client and window corners coincide again and the region must return to
    // its first place. A shift applied twice or never undone would show here.
    const RECT kept{10, 20, 110, 70};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(ph, GWL_STYLE));
    check("pill window back in pill mode has no frame around a client of 480 x 500",
          mode.ok && client_size_is(f, px(480), px(500)) && no_frame(f) && !(style & (WS_THICKFRAME | WS_CAPTION)) &&
              EqualRect(&box, &kept),
          mode.text() + " style=" + hex(style) + " " + f.text() + " region=" + describe_rect(box));
}

// Each pair is a virtual key and whether it goes up. They are sent in one call, so other input
// can't come between them; a key sent down must be sent up by the caller or it stays held for
// later checks.
void send_keys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> in;
    for (auto [vk, up] : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        // The scan code is looked up under the layout in force at the time, so the same virtual
        // key can stand for another place on the keyboard after a layout change.
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Returns a copy, so the callers can look at it without holding the lock the shortcut hook needs.
std::vector<std::string> shortcut_reports() {
    std::lock_guard<std::mutex> g(g_seen_mutex);
    return g_shortcut_reports;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return "[" + s + "]";
}

// With the buttons swapped the primary button is the one the system calls right.
void check_primary_button() {
    // Answers the setting from before, which is put back at the end. Both states are tried, so the
    // result does not depend on how the machine was set up.
    const BOOL was = SwapMouseButton(TRUE);
    const int swapped = platform::primary_mouse_button();
    SwapMouseButton(FALSE);
    const int plain = platform::primary_mouse_button();
    SwapMouseButton(was);
    check("the primary button follows the swapped buttons setting", swapped == VK_RBUTTON && plain == VK_LBUTTON,
          "swapped=" + std::to_string(swapped) + " plain=" + std::to_string(plain));
}

// Expects no shortcut reports yet, as it asks for exactly two. It must therefore run before the
// layout check, which fires the shortcut again.
void check_shortcut() {
    auto value = platform::parse_shortcut(kDefaultShortcut);
    check("default shortcut registered", value && platform::shortcut_is_registered(AppHandle{}, *value));
    auto active = command("get_active_shortcut", json::object());
    check("active shortcut is the default", active.ok && active.value == kDefaultShortcut, active.text());
    // Pressed on the key, released when the key goes up (the modifiers may go first).
    send_keys({{VK_CONTROL, false}, {VK_SHIFT, false}, {'D', false}});
    // Waits for the press before letting go, so press and release are seen as two separate events.
    bool pressed = wait_until([] { return shortcut_reports().size() >= 1; });
    send_keys({{VK_SHIFT, true}, {VK_CONTROL, true}, {'D', true}});
    bool released = wait_until([] { return shortcut_reports().size() >= 2; });
    // One copy serves both the judgement and the failure text, so they can't disagree if another
    // report comes in.
    const auto reports = shortcut_reports();
    check("shortcut press and release reported", pressed && released && reports.size() == 2 &&
                                                     reports[0] == "Pressed" && reports[1] == "Released",
          joined(reports));
}

// The edit target's window and its text control, set by start_edit_target. The checks that use
// them run only after it has succeeded.
HWND g_target = nullptr;
HWND g_target_edit = nullptr;

// Asks the script outside for another X keymap and waits until it confirms with a file.
bool load_x_layout(const std::string& args) {
    // Numbers the requests, so each waits for a file of its own: the first for the flag name with
    // .1, the second with .2. The file of an earlier request can't answer a later one.
    static int n = 0;
    const char* flag = std::getenv("ZELVON_TEST_LAYOUT_FLAG");
    // Without the variable no script is listening, so it fails at once and does not wait out the
    // deadline.
    if (!flag) return false;
    ++n;
    say("READY layout " + std::to_string(n) + " " + args);
    const std::wstring path = windows_desktop::to_wide(std::string(flag) + "." + std::to_string(n));
    return wait_until([&] { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Ctrl+Shift with the virtual key reports the shortcut pressed and released.
bool shortcut_fires(WORD vk) {
    // Counts from the reports already there, because earlier checks and earlier tries leave theirs
    // in the list.
    const std::size_t before = shortcut_reports().size();
    send_keys({{VK_CONTROL, false}, {VK_SHIFT, false}, {vk, false}});
    const bool pressed = wait_until([&] { return shortcut_reports().size() >= before + 1; }, std::chrono::seconds(5));
    // Sent whether or not the press was reported, so a failed try leaves no modifier held for the
    // next one.
    send_keys({{vk, true}, {VK_SHIFT, true}, {VK_CONTROL, true}});
    return pressed && wait_until([&] { return shortcut_reports().size() >= before + 2; }, std::chrono::seconds(5));
}

// Another window to the foreground and the target back, as a user going between windows.
void refocus_target() {
    HWND other = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"zelvon other window", WS_POPUP | WS_VISIBLE, 0, 0, 50,
                                 50, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Asks again on each poll, since the system may refuse a foreground change at one moment and
    // grant it the next.
    wait_until([&] {
        SetForegroundWindow(other);
        return GetForegroundWindow() == other;
    }, std::chrono::seconds(10));
    wait_until([] {
        SetForegroundWindow(g_target);
        return GetForegroundWindow() == g_target;
    }, std::chrono::seconds(10));
    // A window can be destroyed only by the thread that made it, so making and destroying stay in
    // this function.
    DestroyWindow(other);
}

// The default shortcut stays on the key at D's place when the layout gives that place another
// virtual key (Dvorak: E): registered again once another window comes to the foreground.
void check_shortcut_follows_layout() {
    constexpr UINT kDPlace = 0x20;  // scan code
    if (!load_x_layout("-layout us -variant dvorak")) {
        // Here the request to the script failed, which is a failed check. A keymap that was loaded
        // but not followed is handled below as a note.
        check("the script loads the Dvorak layout", false, "no answer to READY layout");
        return;
    }
    UINT moved = 0;
    const bool remapped = wait_until([&] {
        // Looks up the virtual key at the fixed place until it is no longer D. Zero means that the
        // place has no key at this moment and does not count as a change.
        moved = MapVirtualKeyW(kDPlace, MAPVK_VSC_TO_VK);
        return moved != 0 && moved != 'D';
    }, std::chrono::seconds(20));
    // The layout could not be changed in this environment, so there is nothing to judge; a NOTE
    // does not add to the failures.
    if (!remapped) {
        say("NOTE this Wine's keyboard did not follow the X keymap (D's place gives " + std::to_string(moved) +
            "): the shortcut's move to another layout is not shown");
    } else {
        refocus_target();
        // Tries repeatedly, because the shortcut is registered anew some time after the foreground
        // change. A try that fails takes about 5 seconds, so the budget allows several.
        const bool on_place = wait_until([&] { return shortcut_fires(static_cast<WORD>(moved)); }, std::chrono::seconds(20));
        const bool letter_quiet = on_place && [&] {
            const std::size_t before = shortcut_reports().size();
            send_keys({{VK_CONTROL, false}, {VK_SHIFT, false}, {'D', false}});
            // The release mirrors the press, so D is up again before the other key is tried.
            send_keys({{'D', true}, {VK_SHIFT, true}, {VK_CONTROL, true}});
            // Reports come in order: once the key at D's place has been reported, D would have been.
            return shortcut_fires(static_cast<WORD>(moved)) && shortcut_reports().size() == before + 2;
        }();
        check("under Dvorak the shortcut is on the key at D's place (virtual key " + std::to_string(moved) +
                  "), not on the virtual key D",
              on_place && letter_quiet, "fired on the place: " + std::string(on_place ? "yes" : "no") + ", reports " + joined(shortcut_reports()));
    }
    // Put back whether or not the checks above ran to a verdict, because later checks type with
    // the US layout.
    const bool back = load_x_layout("-layout us") &&
                      wait_until([] { return MapVirtualKeyW(kDPlace, MAPVK_VSC_TO_VK) == 'D'; }, std::chrono::seconds(20));
    refocus_target();
    check("back on the US layout the shortcut is on D again",
          back && wait_until([] { return shortcut_fires('D'); }, std::chrono::seconds(20)), joined(shortcut_reports()));
}

// Reads a title from another process by message. The buffer starts zeroed, so a window that
// doesn't answer within 5 seconds gives an empty title; the title is cut at 255 characters.
std::wstring window_title(HWND h) {
    wchar_t buf[256] = {};
    DWORD_PTR n = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &n);
    return buf;
}

bool start_edit_target() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    // The target program is expected in the folder of this one: everything up to the last
    // separator is kept and the name put after it.
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"zelvon_edit_target.exe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Wine now and then loses a new process before it has started (ERROR_INTERNAL_ERROR, the
    // child gone without an exit code); that is Wine's, not the program's, so try again.
    std::string failures;
    bool started = false;
    for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
        // CreateProcessW may write into the command line, so each attempt gets a fresh buffer that
        // can be changed.
        std::wstring cmd = L"\"" + path + L"\"";
        started = CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        if (!started) {
            const DWORD e = GetLastError();
            failures += "attempt " + std::to_string(attempt) + ": " + platform::os_error_text(e) + "; ";
            // An error of another kind, such as a missing file, would come back the same on a
            // second try, so the loop ends.
            if (e != ERROR_INTERNAL_ERROR) break;
        }
    }
    if (!failures.empty()) say("NOTE edit target: " + failures + (started ? "then started" : ""));
    if (!started) {
        check("edit target starts", false, failures);
        return false;
    }
    // Closing the handles does not end the program. It is ended at the close of its checks by a
    // message to its window.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    bool ready = wait_until([] {
        g_target = FindWindowW(L"ZelvonEditTarget", nullptr);
        // The target writes "held=" into its title after trying both registrations, so from then
        // on its results can be read and its edit control exists.
        return g_target && window_title(g_target).find(L"held=") != std::wstring::npos;
    });
    if (ready) g_target_edit = FindWindowExW(g_target, nullptr, L"Edit", nullptr);
    check("edit target starts", ready && g_target_edit, ready ? "no edit control" : "no window in time");
    return ready && g_target_edit;
}

void check_taken_shortcuts() {
    const std::string title = windows_desktop::to_utf8(window_title(g_target));
    // Another program cannot take the combination the shell holds...
    check("second registration of the default is refused", title.find("default=1409") != std::string::npos, title);
    // ...and the shell is refused one that another program holds, in the facility's words.
    auto held = platform::parse_shortcut("Control+Alt+F9");
    // The target holds this combination under its own window, so the attempt must fail. A text
    // that didn't parse becomes an error too, but without the words the check looks for.
    auto r = held ? platform::register_shortcut(AppHandle{}, *held) : platform::Result<void>(platform::err("parse"));
    check("taken combination refused as already registered",
          title.find("held=ok") != std::string::npos && !r.ok() && r.error().find("already registered") != std::string::npos,
          title + " / " + (r.ok() ? std::string("registered") : r.error()));
    // The same refusal through the shell's command, which has to turn it into its own message for
    // the user and leave the shortcut in force alone.
    auto applied = command("apply_global_shortcut", {{"shortcut", "Control+Alt+F9"}});
    const std::string expected =
        "Pintasan Control+Alt+F9 sedang dipakai aplikasi lain (atau Zelvon AI lain yang masih berjalan). Tutup "
        "aplikasi tersebut atau pilih kombinasi lain.";
    check("apply_global_shortcut answers the taken message", !applied.ok && applied.value == expected, applied.text());
    // Asked after the refusal, because a command that dropped the old shortcut before trying the
    // new one would leave none.
    auto active = command("get_active_shortcut", json::object());
    check("default stays in force", active.ok && active.value == kDefaultShortcut, active.text());
}

std::wstring edit_text() {
    wchar_t buf[512] = {};
    DWORD_PTR n = 0;
    // GetWindowTextW does not read a control's text in another process, while WM_GETTEXT does; the
    // system carries the buffer across. No answer within 5 seconds reads as an empty text.
    SendMessageTimeoutW(g_target_edit, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000, &n);
    return buf;
}

void check_clipboard_foreground_paste() {
    const std::string text = "Zelvon tempel 42 \xC3\xA9\xE2\x9C\x93";  // with non-ASCII text
    auto wrote = windows_desktop::write_clipboard_text(text);
    // Read back through the backend's own reader, so the check covers the conversion from UTF-8
    // and back as a pair.
    auto read = windows_desktop::read_clipboard_text();
    check("clipboard round-trips", wrote.ok() && read.ok() && read.value() == text,
          wrote.ok() ? (read.ok() ? (read.value() ? *read.value() : std::string("(no text)")) : read.error())
                     : wrote.error());

    // The handle as the plain number the commands use, so it can be compared with JSON and sent
    // back as expectedTarget.
    const auto target = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(g_target));
    // The foreground must be the target before anything is captured or pasted, since the commands
    // below act on whatever window is in front.
    bool front = wait_until([] {
        SetForegroundWindow(g_target);
        return GetForegroundWindow() == g_target;
    });
    check("edit target is the foreground window", front, hex(reinterpret_cast<std::uintptr_t>(GetForegroundWindow())));
    // Another program of the same integrity level in front: its keys can be read.
    check("keys read through a window of another program of the same integrity level",
          front && platform::key_states_readable());
    auto captured = command("capture_foreground_target", json::object());
    check("capture_foreground_target answers the edit target", captured.ok && captured.value == target,
          captured.text() + " expected " + std::to_string(target));
    auto described = command("describe_foreground_app", json::object());
    check("describe_foreground_app names the edit target's program",
          described.ok && described.value.is_object() && described.value.value("exeName", "") == "zelvon_edit_target.exe" &&
              described.value.value("title", "").starts_with("Zelvon Edit Target"),
          described.text());

    // One more than the real handle stands for a window that was in front before. This comes ahead
    // of the real paste, because the edit control must still be empty to show that nothing was
    // typed.
    auto elsewhere = command("auto_paste", {{"text", text}, {"expectedTarget", target + 1}});
    check("paste refused for another target",
          !elsewhere.ok && elsewhere.value == "Target aplikasi berubah; teks hanya disalin ke clipboard." &&
              edit_text().empty(),
          elsewhere.text() + " edit=" + windows_desktop::to_utf8(edit_text()));
    auto pasted = command("auto_paste", {{"text", text}, {"expectedTarget", target}});
    const std::wstring want = windows_desktop::to_wide(text);
    // The command can answer before the other program has handled the paste, so the control is
    // polled and not read once.
    bool landed = pasted.ok && wait_until([&] { return edit_text() == want; });
    check("paste lands in the edit control", landed,
          pasted.text() + " edit=" + windows_desktop::to_utf8(edit_text()));
}

// A clipboard that another program keeps open for a second (a clipboard manager, a
// remote-desktop session) is waited for: the text is written and the paste lands.
void check_busy_clipboard_paste() {
    // The process number keeps two runs in the same session from sharing an event.
    const std::wstring event_name = L"Local\\ZelvonHarnessClipboardHeld." + std::to_wstring(GetCurrentProcessId());
    // Manual reset, not set at first, and made before the child starts, so the child finds it by
    // name. A set event stays set even if the child is quicker than the wait.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted for blanks it may hold; the event name has none and goes bare as the last
    // argument.
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" hold-clipboard 1000 " + event_name;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!held || !CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        check("a clipboard held by another program is waited for", false,
              "the holder could not start: " + platform::os_error_text(GetLastError()));
        if (held) CloseHandle(held);
        return;
    }
    CloseHandle(pi.hThread);
    // The write below must meet a clipboard that is already open, so it waits for the child's
    // signal, at most 60 seconds.
    const bool holding = WaitForSingleObject(held, 60000) == WAIT_OBJECT_0;
    const std::string text = "Zelvon tunggu clipboard 7";
    const auto start = std::chrono::steady_clock::now();
    // Timed, because success alone would not show that there was something to wait for.
    auto wrote = windows_desktop::write_clipboard_text(text);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Still open at the first try: the holder has not ended yet.
    const bool still_held = WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT || waited.count() >= 200;
    // The process is not ended here; it closes the clipboard and leaves by itself after its
    // second.
    CloseHandle(pi.hProcess);
    CloseHandle(held);
    // Guards against a pass by luck: a write that took 3 ms while the holder had already ended
    // says nothing about waiting, so still_held is false there. One that took 950 ms counts even
    // if the holder has ended since.
    check("a clipboard held by another program for a second is waited for",
          holding && wrote.ok() && still_held,
          std::string(holding ? "" : "the holder never opened the clipboard; ") +
              (wrote.ok() ? "written" : wrote.error()) + " after " + std::to_string(waited.count()) + " ms");
    const auto target = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(g_target));
    // Empties the control first, because the text of the earlier paste would stay beside the new
    // one and the comparison is with the whole content.
    SendMessageTimeoutW(g_target_edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_ABORTIFHUNG, 5000, nullptr);
    wait_until([] {
        SetForegroundWindow(g_target);
        return GetForegroundWindow() == g_target;
    });
    auto pasted = command("auto_paste", {{"text", text}, {"expectedTarget", target}});
    const std::wstring want = windows_desktop::to_wide(text);
    check("the paste after a busy clipboard lands", pasted.ok && wait_until([&] { return edit_text() == want; }),
          pasted.text() + " edit=" + windows_desktop::to_utf8(edit_text()));
}

// The default output endpoint's mute, read and set as another program would; none without an
// endpoint.
std::optional<bool> endpoint_muted(std::optional<bool> set = std::nullopt) {
    // COM is set up and taken down within the call, so it works on whichever thread asks; the
    // interfaces are released before COM is closed.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::optional<bool> out;
    IMMDeviceEnumerator* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioEndpointVolume* volume = nullptr;
    // The steps are chained: the first that fails skips the rest and leaves the result empty. The
    // pointers start as null, so the release below frees just what was obtained.
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&devices))) &&
        SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) &&
        SUCCEEDED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                   reinterpret_cast<void**>(&volume)))) {
        // The setting is read back after it is written, so the result is what the endpoint has and
        // not what was asked for.
        if (set) volume->SetMute(*set, nullptr);
        BOOL m = FALSE;
        if (SUCCEEDED(volume->GetMute(&m))) out = m != FALSE;
    }
    if (volume) volume->Release();
    if (device) device->Release();
    if (devices) devices->Release();
    CoUninitialize();
    return out;
}

// Muting and unmuting gives the endpoint back what it had, muted or not; without an endpoint
// the command answers the system's error and the shell remembers nothing.
void check_mute() {
    // A machine without sound output takes this branch, where the error is the expected outcome
    // and the muted flag must not have been set.
    if (!endpoint_muted()) {
        auto r = command("mute_media_playback", {{"mute", true}});
        const std::string e = r.value.is_string() ? r.value.get<std::string>() : "";
        check("without an output endpoint, mute answers the system's error and changes nothing",
              !r.ok && e.starts_with("simulating input failed: (") && e.find("(os error ") != std::string::npos &&
                  !shell::MEDIA_MUTED.load(),
              r.text());
        return;
    }
    std::string failure;
    // Both starting states are needed. From unmuted, an unmute that simply clears the setting
    // looks right; from muted, it would leave false where true was.
    for (bool before : {false, true}) {
        endpoint_muted(before);
        auto on = command("mute_media_playback", {{"mute", true}});
        const auto during = endpoint_muted();
        auto off = command("mute_media_playback", {{"mute", false}});
        const auto after = endpoint_muted();
        // An endpoint that disappears midway gives an empty value, which equals neither true nor
        // false and so counts as a failure.
        if (!on.ok || !off.ok || during != true || after != before)
            failure += std::string("from ") + (before ? "muted" : "unmuted") + ": " + on.text() + " / " + off.text() +
                       " during=" + (during ? std::to_string(*during) : "none") +
                       " after=" + (after ? std::to_string(*after) : "none") + "; ";
    }
    // Leaves the endpoint audible whatever the last round did, since the last round starts from
    // muted.
    endpoint_muted(false);
    check("mute and unmute give the output endpoint back what it had", failure.empty(), failure);
}

// Toasts show only under a registered AppUserModelID: the one registered for the user is the
// one the toast's script asks for, and the one this process carries where the system tells it
// (Wine does not).
void check_toast_identity() {
    const std::string id = windows_desktop::to_utf8(windows_desktop::app_user_model_id());
    PWSTR mine = nullptr;
    // The system allocates the string and the caller must free it with CoTaskMemFree. A success
    // without a string also counts as not told.
    const bool told = SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&mine)) && mine;
    const std::string process_id = told ? windows_desktop::to_utf8(mine) : "";
    if (mine) CoTaskMemFree(mine);
    if (!told) say("NOTE the system does not tell this process's AppUserModelID");
    wchar_t name[256] = L"";
    // In bytes, not characters, as the registry function expects.
    DWORD size = sizeof name;
    const std::wstring key = L"Software\\Classes\\AppUserModelId\\" + windows_desktop::to_wide(id);
    // Restricted to a plain string, so a value of another type is an error and not a misread name.
    const LSTATUS read =
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"DisplayName", RRF_RT_REG_SZ, nullptr, name, &size);
    // The script is only built and searched for the identifier; no toast is shown.
    const std::string script = shell::toast_script("t", "b");
    const std::string asks = "CreateToastNotifier('" + id + "')";
    // The three places must agree, or the system would drop the toast. The process's own
    // identifier joins the comparison only where the system tells it.
    check("the toast's AppUserModelID is registered for the user and carried by the process",
          !id.empty() && read == ERROR_SUCCESS && windows_desktop::to_utf8(name) == "Zelvon AI" &&
              script.find(asks) != std::string::npos && (!told || process_id == id),
          "id '" + id + "', process id '" + process_id + "', DisplayName " +
              (read == ERROR_SUCCESS ? "'" + windows_desktop::to_utf8(name) + "'" : platform::os_error_text(read)) +
              ", script ends " + script.substr(script.size() > 80 ? script.size() - 80 : 0));
}

// Windows whose web view never comes (none here) keep no events for it.
void check_no_events_kept_without_views() {
    // Several events, so that a queue that keeps them would show a number above zero for each
    // window it serves.
    for (int i = 0; i < 3; ++i) (void)platform::emit_all(AppHandle{}, "zelvon://harness-probe", "{}");
    // Counted on the main thread and returned as a number, so the window list is not read here
    // while the main thread may change it.
    const std::size_t kept = windows_desktop::query_on_main([] {
        std::size_t n = 0;
        if (auto* a = windows_desktop::app())
            for (const auto& w : a->windows) n += w->pending_messages.size();
        return n;
    });
    check("events for windows without a web view are not kept", kept == 0, std::to_string(kept) + " kept");
}

void check_autostart() {
    const char* key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    auto on = command("set_autostart", {{"enabled", true}});
    // Read with the system's reg tool, independent of the shell's own reading, so an error shared
    // by writing and reading in the shell would still show.
    auto query = platform::run_hidden("reg", {"query", key, "/v", "ZelvonAI"});
    auto exe = platform::current_exe_path();
    // The path must be stored inside quotes, because a Run value is a command line and a path with
    // blanks would be split.
    const std::string quoted =
        "\"" + (exe ? windows_desktop::to_utf8(std::wstring(exe->begin(), exe->end())) : std::string()) + "\"";
    // Looks for the type and the quoted path in the tool's output and not for a whole line, since
    // the tool's spacing is no part of the check.
    const bool stored = query && query->exit_code == 0 && query->out.find("REG_SZ") != std::string::npos &&
                        query->out.find(quoted) != std::string::npos;
    check("autostart adds the Run value with the quoted path", on.ok && on.value.is_null() && stored,
          on.text() + " reg query: " + (query ? query->out + query->err : query.error()) + " expected " + quoted);
    auto found = command("is_autostart_enabled", json::object());
    check("autostart is found", found.ok && found.value == true, found.text());
    auto off = command("set_autostart", {{"enabled", false}});
    auto gone = command("is_autostart_enabled", json::object());
    check("autostart deletes the Run value", off.ok && off.value.is_null() && gone.ok && gone.value == false,
          off.text() + " / " + gone.text());
    // Switching off twice must succeed both times: a value that is not there is already the state
    // asked for.
    auto again = command("set_autostart", {{"enabled", false}});
    check("deleting an absent Run value answers null", again.ok && again.value.is_null(), again.text());
}

void check_profile_folder() {
    // The web view's data folder: probed by writing, syncing and reading back a file that goes
    // with its handle; a file in it is set aside under a new name, never over another.
    const std::string folder = platform::profile_folder("zelvon.harness.profile");
    const std::wstring wide = windows_desktop::to_wide(folder);
    // A folder left from an earlier run is fine, so the outcome is not looked at; a folder that
    // could not be made fails the probe below.
    CreateDirectoryW(wide.c_str(), nullptr);
    const platform::ProfileProbe p = platform::probe_profile(folder);
    check("the profile folder passes the write probe", p.exists && p.readable && p.writable && p.free_bytes > 0,
          folder + ": " + p.error);
    WIN32_FIND_DATAW found;
    // Searches for the probe's own name pattern, so other content in the folder doesn't matter.
    const HANDLE find = FindFirstFileW((wide + L"\\.write-probe-*").c_str(), &found);
    check("the probe leaves no file behind", find == INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    const platform::ProfileProbe missing = platform::probe_profile(folder + "\\none");
    check("a missing profile folder is reported", !missing.exists && !missing.error.empty(), missing.error);

    const std::string file = folder + "\\store.db";
    auto write = [](const std::string& path) {
        // Opened without sharing and closed before returning, so the file is free to be renamed.
        // An existing file is emptied first.
        const HANDLE h = CreateFileW(windows_desktop::to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        DWORD n = 0;
        WriteFile(h, "x", 1, &n, nullptr);
        CloseHandle(h);
    };
    write(file);
    auto moved = platform::set_aside_file(file, ".damaged-1");
    check("a file is set aside under the new name", moved && *moved == file + ".damaged-1" &&
                                                         GetFileAttributesW(windows_desktop::to_wide(*moved).c_str()) != INVALID_FILE_ATTRIBUTES,
          moved ? *moved : moved.error());
    // Creates the file anew, since the first one was moved away. Its target name is now taken, so
    // the second move has to fail rather than replace it.
    write(file);
    check("a set-aside name already taken is not overwritten", !platform::set_aside_file(file, ".damaged-1"));
    // RemoveDirectoryW removes only an empty folder, so both files go first.
    DeleteFileW(windows_desktop::to_wide(file).c_str());
    DeleteFileW(windows_desktop::to_wide(file + ".damaged-1").c_str());
    RemoveDirectoryW(wide.c_str());
}

void check_wait_for_input() {
    // Without input the wait lasts until its deadline... It may return early (a late
    // event of an earlier check, a window of ours that settles, the input thread still
    // starting), so a quiet spell is looked for over half a minute; a wait that never
    // lasts fails.
    std::string waits;
    int tries = 0;
    bool waited_out = false;
    const auto give_up = platform::now() + std::chrono::seconds(30);
    while (!waited_out && platform::now() < give_up) {
        platform::wait_for_input(platform::now());  // takes in what came before
        const auto start = platform::now();
        // The deadline is taken from the same start as the measurement, so a full wait lasts about
        // 1000 ms.
        platform::wait_for_input(start + std::chrono::seconds(1));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(platform::now() - start);
        if (++tries <= 10) waits += (waits.empty() ? "" : ", ") + std::to_string(waited.count()) + " ms";
        // A little under the second asked for, so a timer that ends slightly early still counts as
        // having waited it out.
        waited_out = waited >= std::chrono::milliseconds(900);
        // A short pause lets whatever ended the wait settle before the next try.
        if (!waited_out) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    check("wait_for_input waits for its deadline", waited_out,
          std::to_string(tries) + " waits, the first: " + waits);
    // ...and a key ends it.
    std::atomic<bool> armed{false}, returned{false};
    // The thread works on variables of this function by reference, so this function must not
    // return while the thread runs.
    auto waiter = platform::spawn_thread("input-wait-check", [&] {
        // A deadline of now takes in events that came before, so they can't end the long wait that
        // follows. The flag set after it tells this thread to send the key.
        platform::wait_for_input(platform::now());
        armed = true;
        platform::wait_for_input(platform::now() + std::chrono::seconds(120));
        returned = true;
    });
    bool ok = waiter.ok() && wait_until([&] { return armed.load(); });
    // Down and up together, so the key is not left held.
    send_keys({{VK_F24, false}, {VK_F24, true}});
    // Has 60 seconds while the waiter's own deadline is 120, so a wait that ended merely by
    // running out can't pass.
    ok = ok && wait_until([&] { return returned.load(); });
    check("wait_for_input returns on a key", ok);
    // Longer than the waiter's 120 seconds, so after a failure the thread is done with the local
    // flags before they are used again or go away.
    wait_until([&] { return returned.load(); }, std::chrono::seconds(130));

    // A window of ours that moves ends it too: the watcher sleeps while nothing it reads changes.
    armed = false;
    // Both flags are cleared before the second thread starts; a value left from the first would
    // make the check pass without a wait.
    returned = false;
    auto mover = platform::spawn_thread("window-wait-check", [&] {
        platform::wait_for_input(platform::now());
        armed = true;
        platform::wait_for_input(platform::now() + std::chrono::seconds(120));
        returned = true;
    });
    ok = mover.ok() && wait_until([&] { return armed.load(); });
    HWND pill = hwnd_of("main");
    RECT r{};
    GetWindowRect(pill, &r);
    // Moves the window without changing size, stacking order or activation, so the move is the one
    // change that can end the wait.
    SetWindowPos(pill, nullptr, r.left + 7, r.top + 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ok = ok && wait_until([&] { return returned.load(); });
    check("wait_for_input returns when a window of the application moves", ok);
    wait_until([&] { return returned.load(); }, std::chrono::seconds(130));
    // Puts the pill back where it was, for the checks that come later.
    SetWindowPos(pill, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shell_NotifyIconW modifies only an icon that is there: it reads back whether one is.
bool tray_icon_present(HWND owner, UINT id) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner;
    nid.uID = id;
    nid.uFlags = NIF_TIP;
    wcscpy(nid.szTip, L"Zelvon AI - Just zelvon, we type");
    return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

HWND open_menu() {
    // #32768 is the system's window class for popup menus. The search goes by class alone, so an
    // older menu must have closed before this is called; null means that none opened in time.
    HWND menu = nullptr;
    wait_until([&] {
        menu = FindWindowW(L"#32768", nullptr);
        return menu && IsWindowVisible(menu);
    });
    return menu;
}

void check_tray() {
    HWND tray = windows_desktop::tray_window();
    // The next identifier must be reported absent, which shows that the probe can tell a missing
    // icon from one that is there.
    check("tray icon added", tray && tray_icon_present(tray, windows_desktop::kTrayIconId) &&
                                 !tray_icon_present(tray, windows_desktop::kTrayIconId + 1),
          "owner window " + hex(reinterpret_cast<std::uintptr_t>(tray)));
    HWND dash = hwnd_of("dashboard");
    // The clicks are made by posting the message the system would send to the icon's owner, with
    // the icon in one parameter and the mouse event in the other. No real pointer is needed.
    const UINT cb = windows_desktop::tray_callback_message();
    // A left click opens the dashboard, and the menu opens too.
    PostMessageW(tray, cb, windows_desktop::kTrayIconId, WM_LBUTTONDOWN);
    PostMessageW(tray, cb, windows_desktop::kTrayIconId, WM_LBUTTONUP);
    // The menu is looked for after this, while it is still open: showing the dashboard must not
    // depend on the menu being closed.
    bool shown = wait_until([&] { return IsWindowVisible(dash) != FALSE; });
    HWND menu = open_menu();
    check("tray left click opens the dashboard and the menu", shown && menu,
          "dashboard visible=" + std::to_string(IsWindowVisible(dash) != FALSE) + " menu=" + hex(reinterpret_cast<std::uintptr_t>(menu)));
    if (menu) PostMessageW(tray, WM_CANCELMODE, 0, 0);
    // Without waiting for the first menu to go, the next search could find it instead of the new
    // one and send the keys to a closing menu.
    wait_until([] { HWND m = FindWindowW(L"#32768", nullptr); return !m || !IsWindowVisible(m); });
    // The second item of the menu shows the hidden pill.
    HWND pill = hwnd_of("main");
    PostMessageW(tray, cb, windows_desktop::kTrayIconId, WM_RBUTTONUP);
    menu = open_menu();
    // Nothing is highlighted when the menu opens, so the first Down takes the first item, the
    // second Down the second, and Return chooses it.
    if (menu) {
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    }
    bool pill_shown = menu && wait_until([&] { return IsWindowVisible(pill) != FALSE; });
    check("tray menu item toggle_pill shows the pill", pill_shown,
          "menu=" + hex(reinterpret_cast<std::uintptr_t>(menu)) + " pill visible=" + std::to_string(IsWindowVisible(pill) != FALSE));
    // A menu that did not do its work may still be open and would hold up the main thread's later
    // work, so it is cancelled.
    if (!pill_shown && menu) PostMessageW(tray, WM_CANCELMODE, 0, 0);
}

std::wstring self_path() {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::wstring(buf, n);
}

// An icon's size and, for each pixel, whether its mask leaves it out of the drawing.
struct IconSeen {
    int width = 0, height = 0;
    std::vector<bool> left_out;  // by the mask, row by row
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
    // Pixels lie row by row: in an icon 16 wide, x = 3 and y = 2 is entry 35. A point outside the
    // icon throws, so callers check the size first.
    bool masked(int x, int y) const { return left_out.at(static_cast<std::size_t>(y * width + x)); }
};

std::optional<IconSeen> read_icon(HICON icon) {
    ICONINFO info{};
    // GetIconInfo hands out copies of the icon's bitmaps, which the caller must delete; the icon
    // itself stays with its owner.
    if (!icon || !GetIconInfo(icon, &info)) return std::nullopt;
    IconSeen seen;
    BITMAP bm{};
    // A black and white icon has no colour bitmap, and its mask then holds two images one above
    // the other. Its height comes out doubled, which wrong_icon rejects.
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    seen.width = bm.bmWidth;
    seen.height = bm.bmHeight;
    // The mask as a top-down 1-bit image, rows padded to 32 bits.
    struct {
        BITMAPINFOHEADER h;
        // Room for two colours, because GetDIBits writes the colour table of a 1-bit image behind
        // the header.
        RGBQUAD colours[2];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = seen.width;
    // A negative height asks for rows from the top down. The width stands in for the height, as
    // the icons looked at here are square.
    bi.h.biHeight = -seen.width;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 1;
    // A row is rounded up to whole groups of 4 bytes: 16 pixels give 47 / 32 = 1 group or 4 bytes,
    // 48 pixels give 79 / 32 = 2 groups or 8 bytes.
    const int stride = ((seen.width + 31) / 32) * 4;
    std::vector<unsigned char> bits(static_cast<std::size_t>(stride * seen.width));
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmMask, 0, static_cast<UINT>(seen.width), bits.data(),
                               reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // The leftmost pixel is a byte's highest bit: x = 10 is in byte 1 under 0x80 >> 2 = 0x20. If
    // fewer rows came back than asked for, no pixel counts as left out and the corner tests fail.
    for (int y = 0; y < seen.width; ++y)
        for (int x = 0; x < seen.width; ++x)
            seen.left_out.push_back(rows == seen.width && (bits[static_cast<std::size_t>(y * stride + x / 8)] & (0x80 >> (x % 8))));
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return seen;
}

// The default window icon's corners are transparent and its middle opaque, at any size.
std::string wrong_icon(HICON icon, int size) {
    // Returns an empty text when the icon is right and otherwise the first thing found wrong. The
    // size is tested before any pixel, so the lookups below stay within the mask.
    auto seen = read_icon(icon);
    if (!seen) return "no icon";
    if (seen->width != size || seen->height != size) return seen->text() + " (want " + std::to_string(size) + ")";
    // For a size of 16 the last pixel is 15 and the middle 8.
    const int last = size - 1, mid = size / 2;
    if (!seen->masked(0, 0) || !seen->masked(last, last)) return "the transparent corners are not left out by the mask";
    if (seen->masked(mid, mid)) return "the opaque middle is left out by the mask";
    return {};
}

void check_icons() {
    HWND dash = hwnd_of("dashboard");
    // The wanted sizes follow the window's own DPI and not the system's, since the two can differ
    // between monitors.
    const UINT dpi = GetDpiForWindow(dash);
    // The handle from WM_GETICON still belongs to the window, so it is read but not destroyed.
    const std::string small = wrong_icon(reinterpret_cast<HICON>(SendMessageW(dash, WM_GETICON, ICON_SMALL, 0)),
                                         GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    const std::string big = wrong_icon(reinterpret_cast<HICON>(SendMessageW(dash, WM_GETICON, ICON_BIG, 0)),
                                       GetSystemMetricsForDpi(SM_CXICON, dpi));
    check("dashboard's small and large icons have the DPI's sizes and a mask of the transparent pixels",
          small.empty() && big.empty(), "small: " + small + " large: " + big);
    HWND tray = windows_desktop::tray_window();
    // The tray icon is measured against the DPI of its owner window, which may differ from the
    // dashboard's.
    const std::string tray_seen =
        wrong_icon(windows_desktop::tray_icon(), GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(tray)));
    check("tray icon has the small icon size of the taskbar's DPI", tray_seen.empty(), tray_seen);
}

// The program carries its icon, version and manifest.
void check_program_resources() {
    std::wstring exe = self_path();
    exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"zelvon.exe";
    // Loaded as data, so none of the program's code runs and only its resources can be read.
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) {
        check("zelvon.exe's resources", false, platform::os_error_text(GetLastError()));
        return;
    }
    // Type 24 is the manifest and number 1 the one that applies to a program. The text is not
    // terminated by a zero, so its length comes from the resource; a step that fails leaves it
    // empty.
    std::string manifest;
    if (HRSRC r = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
        if (HGLOBAL g = LoadResource(image, r))
            manifest.assign(static_cast<const char*>(LockResource(g)), SizeofResource(image, r));
    std::string missing;
    for (const char* part : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                             "level=\"asInvoker\""})
        if (manifest.find(part) == std::string::npos) missing += std::string(" ") + part + ";";
    check("zelvon.exe's manifest: per-monitor DPI v2, common controls 6, Windows 10 and 11, as invoker",
          !manifest.empty() && missing.empty(), manifest.empty() ? "no manifest" : missing);
    std::string sizes;
    bool icons = true;
    for (int size : {16, 24, 32, 48, 256}) {
        HICON h = static_cast<HICON>(LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        auto seen = read_icon(h);
        // The square test compares the width alone, and the middle and corner tests come after it,
        // so the && chain never looks up a pixel in an icon of another width.
        icons = icons && seen && seen->width == size && seen->masked(0, 0) && !seen->masked(size / 2, size / 2);
        sizes += " " + (seen ? seen->text() : std::string("none"));
        // Loaded without the shared flag, so each icon belongs to this code and is freed here.
        if (h) DestroyIcon(h);
    }
    check("zelvon.exe's icon comes in the sizes Explorer asks for, its round corners masked", icons, sizes);
    // Comes after the last use of the manifest and the icons, since the resource pointers are
    // valid only while the image is loaded.
    FreeLibrary(image);

    DWORD ignored = 0;
    // A program without version information gives a size of 0 and an empty buffer. Reading is then
    // skipped, the texts stay empty and the check fails.
    std::vector<unsigned char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    std::string product, version;
    if (!info.empty() && GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data())) {
        void* value = nullptr;
        UINT length = 0;
        // 040904B0 names the string table for US English in Unicode.
        if (VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductName", &value, &length) && length)
            product = windows_desktop::to_utf8(static_cast<const wchar_t*>(value));
        // The path of a single backslash gives the fixed part of the resource, which holds the
        // version as numbers; its length is tested before it is read.
        if (VerQueryValueW(info.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
            const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
            // Each 32-bit field holds two parts. 0x00010002 in the first and 3 in the upper half
            // of the second give "1.2.3"; the fourth part is left out of the comparison.
            version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
                      "." + std::to_string(HIWORD(fixed->dwFileVersionLS));
        }
    }
    const auto& d = windows_desktop::app_description();
    check("zelvon.exe's version resource names the product and its version",
          product == d.product_name && version == d.version, "product=" + product + " version=" + version);
}

void check_second_instance() {
    // The running copy brings its dashboard forward from the taskbar.
    HWND dash = hwnd_of("dashboard");
    // Minimised so that the restoring can be seen. It must happen before the READY line, because
    // the script may start the later launch at once.
    ShowWindow(dash, SW_MINIMIZE);
    say("READY second");
    // Three minutes and not one, since a whole new process has to be started from outside and
    // reach this one.
    bool handed = wait_until(
        [] {
            std::lock_guard<std::mutex> g(g_seen_mutex);
            return g_second_instance.has_value();
        },
        std::chrono::seconds(180));
    std::string seen = "none";
    bool args = false;
    {
        // The record is copied into local values under the lock, and the check prints after it is
        // released.
        std::lock_guard<std::mutex> g(g_seen_mutex);
        if (g_second_instance) {
            json j = {{"argv", g_second_instance->first}, {"cwd", g_second_instance->second}};
            seen = j.dump();
            const auto& argv = g_second_instance->first;
            // The program's path comes first and is not compared. "hand over" has to arrive as one
            // argument, which shows that its blank survived the way between the processes.
            args = argv.size() == 3 && argv[1] == "second" && argv[2] == "hand over" && !g_second_instance->second.empty();
        }
    }
    check("second launch hands over its arguments and folder", handed && args, seen);
    // The hook that records the arguments does so before the shell acts on them, so the window may
    // come forward a little later.
    const bool forward = wait_until([&] {
        return IsWindowVisible(dash) && !IsIconic(dash) && GetForegroundWindow() == dash;
    }, std::chrono::seconds(20));
    check("second launch brings the dashboard forward, restored", forward,
          "visible=" + std::to_string(IsWindowVisible(dash) != FALSE) + " minimised=" +
              std::to_string(IsIconic(dash) != FALSE) + " foreground=" +
              hex(reinterpret_cast<std::uintptr_t>(GetForegroundWindow())) + " dashboard=" +
              hex(reinterpret_cast<std::uintptr_t>(dash)));
}

// The child processes' command line reaches a program argument for argument, whatever the
// blanks, quotes and backslashes in them; the output, the error output and the exit code come back.
void check_child_processes() {
    // The first argument selects the echo mode below. The rest are the hard cases for quoting: a
    // blank, a quote, backslashes inside and at the end, an empty argument that would vanish
    // unquoted, and a backslash right before a quote.
    const std::vector<std::string> args = {"echo", "two words", "quote\"inside", "back\\slash", "tail\\", "", "\\\"x"};
    auto r = platform::run_hidden(windows_desktop::to_utf8(self_path()), args);
    // Parsed without exceptions: output that is not JSON gives a value that equals nothing wanted,
    // so the check fails and the run goes on.
    json got = r ? json::parse(r->out, nullptr, false) : json();
    // The echo mode leaves out its own name, so the expectation does too.
    const std::vector<std::string> want(args.begin() + 1, args.end());
    check("child arguments arrive as given, output and exit code captured",
          r && r->exit_code == 7 && got == json(want) && r->err.find("echo stderr") != std::string::npos,
          r ? "exit=" + (r->exit_code ? std::to_string(*r->exit_code) : std::string("none")) + " out=" + r->out +
                  " err=" + r->err
            : r.error());
    auto missing = platform::run_hidden("zelvon-no-such-program", {});
    check("a program found nowhere is reported", !missing && missing.error() == "program not found",
          missing ? std::string("ran") : missing.error());
}

void check_uri() {
    struct Parse {
        const char* text;
        const char* parts;  // scheme|userinfo|host|port|path, or null when refused
    };
    // The cases cover lower-casing of scheme and host, brackets taken off an IPv6 host, and a
    // percent sign decoded in the path. In the third address what looks like a host and port is
    // user information, and the real host follows the @. 65536 is refused as one above the highest
    // port.
    const Parse parses[] = {
        {"HTTP://LocalHost:8787/x", "http||localhost|8787|/x"},
        {"http://[::1]:8787/x", "http||::1|8787|/x"},
        {"http://127.0.0.1:1@updates.invalid/feed.json", "http|127.0.0.1:1|updates.invalid|-1|/feed.json"},
        {"https://updates.zelvon.example/desktop/latest%20one.json", "https||updates.zelvon.example|-1|/desktop/latest one.json"},
        {"http://[::1].updates.invalid/x", nullptr},
        {"http://127.0.0.1 /x", nullptr},
        {"http://a/b%zz", nullptr},
        {"http://a:65536/", nullptr},
        {"/relative/path", nullptr},
        {"not an address", nullptr},
    };
    std::string wrong;
    for (const auto& c : parses) {
        auto p = platform::parse_uri(c.text);
        // Joined into one text so that one comparison covers all the parts; a port that isn't
        // given reads as -1.
        const std::string got = p ? p->scheme + "|" + p->userinfo + "|" + p->host + "|" + std::to_string(p->port) + "|" + p->path
                                  : std::string("refused");
        // With expected parts the text must match, and a refusal counts as wrong. Without them,
        // any successful parse is the mistake.
        if (c.parts ? got != c.parts : p.ok()) wrong += std::string(" ") + c.text + " -> " + got + ";";
    }
    check("parse_uri takes addresses apart strictly", wrong.empty(), wrong);
    // The examples of RFC 3986, section 5.4.
    const std::pair<const char*, const char*> refs[] = {
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"..", "http://a/b/"},
        {"../g", "http://a/b/g"}, {"../../g", "http://a/g"}, {"../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/../x", "http://a/b/c/g?y/../x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    // The text is used again for the second table, so the findings of the first must go.
    wrong.clear();
    for (const auto& [ref, want] : refs) {
        // The base has both a parameter and a query, so the table can show which parts a reference
        // keeps: "?y" keeps d;p but replaces the query, "g" replaces both.
        auto r = platform::resolve_uri("http://a/b/c/d;p?q", ref);
        if (!r || *r != want) wrong += std::string(" \"") + ref + "\" -> " + (r ? *r : r.error()) + ";";
    }
    check("resolve_uri resolves the RFC 3986 examples", wrong.empty(), wrong);
}

void check_http() {
    const char* port = std::getenv("ZELVON_TEST_HTTP_PORT");
    // A missing port counts as a failed check and not a skipped one, so a run without the test
    // server can't look complete.
    if (!port) {
        check("http server for the updater's GETs", false, "ZELVON_TEST_HTTP_PORT is not set");
        return;
    }
    const std::string base = std::string("http://127.0.0.1:") + port;
    struct Seen {
        // Two levels: the outer one tells whether the body was announced at all, the inner one
        // whether a length came with it.
        std::optional<std::optional<std::uint64_t>> started;
        std::string body;
        std::optional<std::string> location;
    };
    // Fetches one address and records in the caller's object what was reported on the way. Each
    // request gets a new Seen, as the body is appended to.
    auto get = [](const std::string& url, Seen& seen) {
        platform::HttpReceiver r;
        r.started = [&](std::optional<std::uint64_t> length) { seen.started = length; };
        r.chunk = [&](std::string_view c) {
            seen.body.append(c);
            return true;
        };
        r.redirected = [&](std::string_view l) { seen.location = std::string(l); };
        return platform::http_get(url, r);
    };
    Seen feed;
    auto status = get(base + "/feed", feed);
    // The body "zelvon feed body" is 16 characters long, which is the length that must have been
    // announced.
    check("http_get reads a body", status && *status == 200 && feed.started && *feed.started == 16u &&
                                       feed.body == "zelvon feed body",
          (status ? std::to_string(*status) : status.error()) + " body=" + feed.body);
    Seen hop;
    status = get(base + "/hop", hop);
    // The caller gets the target and decides for itself; a body must not be started for the
    // redirect.
    check("http_get reports a redirect without following it",
          status && *status == 302 && hop.location == "/feed" && !hop.started && hop.body.empty(),
          (status ? std::to_string(*status) : status.error()) + " location=" + hop.location.value_or("(none)") +
              " body=" + hop.body);
    Seen missing;
    status = get(base + "/missing", missing);
    // A 404 is an answer from the server and so a successful call with that status, unlike the
    // failures below, where no answer came.
    check("http_get answers a missing page's status", status && *status == 404 && !missing.started,
          status ? std::to_string(*status) : status.error());
    Seen other;
    status = get("ftp://127.0.0.1/x", other);
    check("http_get refuses another scheme", !status, status ? std::to_string(*status) : status.error());
    // WinHTTP's failures with their codes, in winhttp.dll's own words where it has them
    // (Wine's carries no message table).
    HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
    // Tells whether this system's library carries texts for its errors. The wording is judged only
    // if it does.
    const bool worded = winhttp && FindResourceW(winhttp, MAKEINTRESOURCEW(1), RT_MESSAGETABLE);
    const std::pair<const char*, const char*> failures[] = {
        {"http://updates.invalid/feed", "(os error 12007)"},  // the name is not resolved
        {"http://127.0.0.1:1/feed", "(os error 12029)"},      // nothing listens there
    };
    std::string wrong, seen_texts;
    for (const auto& [url, code] : failures) {
        Seen seen;
        status = get(url, seen);
        const std::string text = status ? std::to_string(*status) : status.error();
        seen_texts += " " + text + ";";
        // A text counts as missing when a general phrase stands in for it or when the code follows
        // the colon directly, as in ": (os error 12007)".
        const bool unworded = text.find("Unknown error") != std::string::npos ||
                              text.find(std::string(": ") + code) != std::string::npos;
        // The code must close the message in both cases; a missing text is wrong only where the
        // library has one to give.
        if (status || !text.ends_with(code) || (worded && unworded)) wrong += std::string(" ") + url + " -> " + text + ";";
    }
    check(std::string("http_get reports WinHTTP's failures with their codes") +
              (worded ? ", in winhttp.dll's words" : " (this winhttp.dll has no message table)"),
          wrong.empty(), wrong);
}

// Runs on a thread of its own, since commands wait for the main thread. The order matters: hidden
// windows are looked at first, the shortcut before anything else fires it, and the handover last.
void run_checks() {
    check_windows();
    check_region();
    check_shortcut();
    check_primary_button();
    check_wait_for_input();
    // The checks inside need the other program's window. If it did not start, that failure is
    // already recorded and they are skipped.
    if (start_edit_target()) {
        check_taken_shortcuts();
        check_shortcut_follows_layout();
        check_clipboard_foreground_paste();
        check_busy_clipboard_paste();
        // Closing the window ends the target and with it the combination it holds.
        PostMessageW(g_target, WM_CLOSE, 0, 0);
    }
    check_autostart();
    check_profile_folder();
    check_mute();
    check_toast_identity();
    check_no_events_kept_without_views();
    check_child_processes();
    check_uri();
    check_http();
    check_tray();
    check_icons();
    check_program_resources();
    // Placed after the tray check, which has opened the dashboard that the drag needs on the
    // screen and has shown the pill that the mode switch hides again.
    check_sizing_frames();
    check_second_instance();
    // Taken before the icon is removed, since the probe afterwards needs the owner's handle.
    HWND tray = windows_desktop::tray_window();
    windows_desktop::remove_tray();
    check("tray icon removed", tray && !tray_icon_present(tray, windows_desktop::kTrayIconId));
    say("HARNESS DONE failures=" + std::to_string(g_failures.load()));
    // Asks the application to end, after the closing line has been printed and flushed; the exit
    // code tells a caller the outcome without reading the output.
    platform::exit_app(AppHandle{}, g_failures.load() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The helper modes come before anything of the application is built, so a child started by a
    // check does not become another copy of it.
    if (argc > 1 && std::string(argv[1]) == "echo") {
        std::vector<std::string> seen;
        int n = 0;
        // Reads the command line as UTF-16 and splits it anew, because argv has been converted to
        // the process's code page.
        if (LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n)) {
            // Starts at 2 to leave out the program and the word echo.
            for (int i = 2; i < n; ++i) seen.push_back(windows_desktop::to_utf8(wargv[i]));
            // The list and its texts are one block, so a single call frees them.
            LocalFree(wargv);
        }
        std::printf("%s", json(seen).dump().c_str());
        std::fprintf(stderr, "echo stderr\n");
        // Any code but 0 or 1 would do to show that the number comes through;
        // check_child_processes expects this one.
        return 7;
    }
    if (argc > 3 && std::string(argv[1]) == "hold-clipboard") {
        // Ends without setting the event when the clipboard can't be opened, so the parent's wait
        // runs out and its check reports that the holder never had it.
        if (!OpenClipboard(nullptr)) return 1;
        HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, windows_desktop::to_wide(argv[3]).c_str());
        // Set after the clipboard is open and before the sleep, so the parent starts its write
        // while it is held.
        if (held) SetEvent(held);
        Sleep(static_cast<DWORD>(std::stoul(argv[2])));
        CloseClipboard();
        return 0;
    }
    const bool second = argc > 1 && std::string(argv[1]) == "second";
    platform::Builder builder = shell::make_builder();
    std::optional<shell::context::AppContext> ctx;
    // Built on a thread with a stack size of the shell's choosing. The join makes it correct to
    // write into a local variable here.
    auto joined = platform::run_on_thread_and_join("context", shell::CONTEXT_THREAD_STACK, [&] {
        ctx = shell::build_context_thread(shell::embedded_context_inputs());
    });
    if (!joined || !ctx) {
        say("HARNESS the application context could not be built");
        return 2;
    }
    auto description = ctx->description();
    // Copied now, because both the description and the builder are moved into run_app below.
    g_specs = description.windows;
    g_dispatch = builder.on_command;
    // The three hooks are wrapped and not replaced: the shell's own function is kept and called
    // inside, so the behaviour under test stays the real one.
    auto shell_setup = builder.on_setup;
    builder.on_setup = [shell_setup, second](AppHandle app) -> platform::Result<void> {
        // A later launch is to hand over to the running copy before it gets here, so reaching this
        // hook is itself the failure. It ends at once with its own code, 3, before it can set
        // anything up.
        if (second) {
            say("HARNESS FAILED: the later launch ran instead of handing over");
            std::fflush(stdout);
            ExitProcess(3);
        }
        // The shell's setup comes first, since the checks look at what it did to the windows, the
        // tray and the shortcut.
        auto r = shell_setup(app);
        say(r ? "HARNESS setup done" : "HARNESS setup failed: " + r.error());
        if (r) {
            // A separate thread, because this hook must return for the main thread to go on and
            // serve the commands that the checks send.
            auto t = platform::spawn_thread("harness-checks", run_checks);
            if (!t) return t;
        }
        return r;
    };
    auto shell_shortcut = builder.on_shortcut;
    builder.on_shortcut = [shell_shortcut](AppHandle app, const platform::ShortcutValue& v, platform::ShortcutState s) {
        {
            // Held for the record alone. The shell's hook is called after the block, so its work
            // never runs under this lock.
            std::lock_guard<std::mutex> g(g_seen_mutex);
            g_shortcut_reports.push_back(s == platform::ShortcutState::Pressed ? "Pressed" : "Released");
        }
        shell_shortcut(app, v, s);
    };
    auto shell_second = builder.on_second_instance;
    builder.on_second_instance = [shell_second](AppHandle app, std::vector<std::string> args, std::string cwd) {
        {
            std::lock_guard<std::mutex> g(g_seen_mutex);
            // Copies the values, because the shell's hook still needs them and takes them over
            // below.
            g_second_instance = std::pair{args, cwd};
        }
        shell_second(app, std::move(args), std::move(cwd));
    };
    // Must come before run_app, which creates the windows.
    windows_desktop::disable_web_views();
    auto ran = platform::run_app(std::move(builder), std::move(description));
    if (!ran) {
        say("HARNESS run_app failed: " + ran.error());
        return 2;
    }
    return 0;
}

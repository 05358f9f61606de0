// Win32's window and input concepts on X11: handles are X window ids, regions are
// X shapes, key states come from XQueryKeymap, the foreground window from EWMH.
#include "platform/linux/keymap.hpp"
#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/XInput2.h>

// X11's None collides with names of the standard library once expanded.
constexpr unsigned long X11None = 0L;

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zelvon::linux_desktop {
namespace {

constexpr std::uint32_t kInvalidWindow = 1400;
constexpr std::uint32_t kBadParameter = 87;

std::mutex g_regions_mutex;
std::map<platform::Region, cairo_region_t*> g_regions;
platform::Region g_next_region = 0x10000;

Display* dpy() { return static_cast<Display*>(thread_display()); }

bool x_window_exists(Display* d, Window w) {
    if (!d || w == 0) return false;
    XErrorTrap trap(d);
    XWindowAttributes attrs;
    Status ok = XGetWindowAttributes(d, w, &attrs);
    return trap.finish() == 0 && ok != 0;
}

// One property of a window, as bytes of its format; empty when absent.
std::vector<unsigned char> property(Display* d, Window w, const char* name, Atom type,
                                    int* format_out = nullptr) {
    std::vector<unsigned char> out;
    if (!d || w == 0) return out;
    XErrorTrap trap(d);
    Atom prop = XInternAtom(d, name, False);
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(d, w, prop, 0, 1 << 20, False, type, &actual, &format, &n, &after, &data);
    if (trap.finish() == 0 && rc == Success && data && actual != 0) {
        // 32-bit items arrive as longs.
        std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        out.assign(data, data + n * unit);
        if (format_out) *format_out = format;
    }
    if (data) XFree(data);
    return out;
}

std::optional<unsigned long> cardinal(Display* d, Window w, const char* name, Atom type) {
    auto bytes = property(d, w, name, type);
    if (bytes.size() < sizeof(long)) return std::nullopt;
    unsigned long v = 0;
    std::memcpy(&v, bytes.data(), sizeof(long));
    return v;
}

// The managed top-level window (the one the manager gave WM_STATE) that holds `w`; 0 when
// there is none (focus on a manager's own window) or `w` is gone.
Window top_level_client(Display* d, Window w) {
    XErrorTrap trap(d);
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    Window top = 0;
    for (Window cur = w; cur != 0;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, cur, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        if (cur == root) break;
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool has_state = XGetWindowProperty(d, cur, wm_state, 0, 0, False, AnyPropertyType, &actual, &format,
                                                  &items, &after, &data) == Success && actual != 0;
        if (data) XFree(data);
        if (has_state) {
            top = cur;
            break;
        }
        if (parent == root) break;  // a manager's frame or a window it does not manage
        cur = parent;
    }
    return trap.finish() == 0 ? top : 0;
}

cairo_region_t* take_region(platform::Region r) {
    std::lock_guard<std::mutex> g(g_regions_mutex);
    auto it = g_regions.find(r);
    if (it == g_regions.end()) return nullptr;
    cairo_region_t* out = it->second;
    g_regions.erase(it);
    return out;
}

int region_kind(cairo_region_t* r) {
    if (cairo_region_is_empty(r)) return 1;            // NULLREGION
    return cairo_region_num_rectangles(r) == 1 ? 2 : 3;  // SIMPLEREGION, COMPLEXREGION
}

// The pollers ask for several keys and the cursor in one pass; one answer of the
// server serves a pass (a few milliseconds) instead of one round trip per key.
constexpr auto kSnapshotLife = std::chrono::milliseconds(3);

// A polling thread keeps the key state and the pointer from raw input events on
// its own connection and asks the server again only after a key, a button or the
// pointer moved. Keys change only with a raw event; the pointer's answer is also
// renewed once it has grown old, since a warp sends no raw event. An idle poller
// then costs about one round trip a second. Raw events reach the root window whatever
// grabs are in force (XInput 2.1 and later). A thread that asks only now and then
// keeps asking the server, so that no events pile up on a connection nobody drains.
constexpr auto kPollingGap = std::chrono::milliseconds(100);
constexpr auto kPointerLife = std::chrono::seconds(1);

struct PointerSnapshot {
    bool ok = false;
    int x = 0, y = 0;
    unsigned mask = 0;
};

using Clock = std::chrono::steady_clock;

struct InputWatch {
    bool tried = false;
    bool live = false;
    int opcode = 0;
    Clock::time_point last_call{}, drained_at{};
    Clock::time_point keys_at{}, pointer_at{};  // zero: to be asked
    char keys[32] = {};
    PointerSnapshot pointer;
    // Presses seen in the raw events, by keycode, until the key is next read: a key that went
    // down and up between two reads was still pressed.
    Clock::time_point pressed_at[256] = {};
    Clock::time_point read_at[256] = {};
};

// Only Escape is latched: it cancels, however briefly it is pressed. The shortcut pollers time
// the modifiers they read, and a press they never saw held must stay unseen to them.
constexpr auto kLatchLife = std::chrono::milliseconds(250);
bool latched_key(KeySym sym) { return sym == XK_Escape; }

bool watch_raw_input(Display* d, InputWatch& w) {
    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &w.opcode, &event, &error)) return false;
    int major = 2, minor = 1;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
        XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    return XISelectEvents(d, DefaultRootWindow(d), &mask, 1) == Success;
}

InputWatch& thread_watch() {
    thread_local InputWatch w;
    return w;
}

bool make_live(Display* d, InputWatch& w) {
    if (!w.tried) {
        w.tried = true;
        w.live = watch_raw_input(d, w);
    }
    return w.live;
}

// Takes in the events queued on the connection; whether a raw input event was among them.
bool take_events(Display* d, InputWatch& w) {
    bool input = false;
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
        if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != w.opcode) continue;
        input = true;
        if (ev.xcookie.evtype == XI_RawKeyPress && XGetEventData(d, &ev.xcookie)) {
            int kc = static_cast<XIRawEvent*>(ev.xcookie.data)->detail;
            if (kc > 0 && kc < 256) w.pressed_at[kc] = Clock::now();
            XFreeEventData(d, &ev.xcookie);
        }
        if (ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawKeyRelease)
            w.keys_at = {};
        else
            w.pointer_at = {};
    }
    return input;
}

// The watch of the calling thread once it polls; null on the main thread, for a
// thread that does not poll, or without XInput 2.1. Takes in the events queued.
InputWatch* input_watch(Display* d) {
    if (platform::is_main_thread()) return nullptr;
    InputWatch& w = thread_watch();
    auto now = Clock::now();
    bool polling = w.last_call != Clock::time_point{} && now - w.last_call < kPollingGap;
    w.last_call = now;
    if (polling) make_live(d, w);
    if (!w.live) return nullptr;
    // One look at the connection serves the keys and the cursor of one pass.
    if (now - w.drained_at <= kSnapshotLife) return &w;
    w.drained_at = now;
    take_events(d, w);
    if (now - w.pointer_at > kPointerLife) w.pointer_at = {};
    return &w;
}

// The threads that wait for input, each with an eventfd a wake writes to, and a
// count of wakes so that one made between two waits is not lost.
struct Waiters {
    std::mutex mutex;
    std::uint64_t wakes = 0;
    std::set<int> fds;
};

Waiters& waiters() {
    static Waiters w;
    return w;
}

struct ThreadWaker {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::uint64_t seen = 0;
    ~ThreadWaker() {
        if (fd >= 0) close(fd);
    }
};

PointerSnapshot query_pointer(Display* d) {
    PointerSnapshot snap;
    ::Window root_ret, child;
    int wx, wy;
    snap.ok = XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &snap.x, &snap.y, &wx, &wy, &snap.mask);
    return snap;
}

const char* keymap_snapshot(Display* d) {
    if (InputWatch* w = input_watch(d)) {
        if (w->keys_at == Clock::time_point{}) {
            // Stamped before the answer: an event that crosses it marks it old again.
            w->keys_at = Clock::now();
            XQueryKeymap(d, w->keys);
        }
        return w->keys;
    }
    thread_local char keys[32];
    thread_local Clock::time_point at{};
    auto now = Clock::now();
    if (at == Clock::time_point{} || now - at > kSnapshotLife) {
        XQueryKeymap(d, keys);
        at = now;
    }
    return keys;
}

PointerSnapshot pointer_snapshot(Display* d) {
    if (InputWatch* w = input_watch(d)) {
        if (w->pointer_at == Clock::time_point{}) {
            w->pointer_at = Clock::now();
            w->pointer = query_pointer(d);
        }
        return w->pointer;
    }
    thread_local PointerSnapshot snap;
    thread_local Clock::time_point at{};
    auto now = Clock::now();
    if (at == Clock::time_point{} || now - at > kSnapshotLife) {
        snap = query_pointer(d);
        at = now;
    }
    return snap;
}

}  // namespace

// Straight on the X window: shape rectangles are X pixels, which are the physical
// pixels the region came in. GDK is left out so that its own clip shapes never
// replace ours.
std::vector<ShapeRect> shape_rectangles(const cairo_region_t* region, int window_width, int window_height) {
    // X sizes are 16-bit; a window is never larger than what a short can address.
    constexpr int kMax = 32767;
    const cairo_rectangle_int_t bounds{0, 0, std::clamp(window_width, 0, kMax), std::clamp(window_height, 0, kMax)};
    std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)> clipped(
        cairo_region_copy(const_cast<cairo_region_t*>(region)), cairo_region_destroy);
    std::vector<ShapeRect> out;
    if (cairo_region_intersect_rectangle(clipped.get(), &bounds) != CAIRO_STATUS_SUCCESS) return out;
    for (int i = 0; i < cairo_region_num_rectangles(clipped.get()); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(clipped.get(), i, &r);
        out.push_back(ShapeRect{static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                                static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height)});
    }
    return out;
}

std::vector<ShapeRect> bounding_rectangles(const cairo_region_t* region, const std::optional<std::vector<PaintedRect>>& painted,
                                           double scale, int window_width, int window_height) {
    const cairo_rectangle_int_t whole{0, 0, std::max(window_width, 0), std::max(window_height, 0)};
    std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)> shape(
        region ? cairo_region_copy(const_cast<cairo_region_t*>(region)) : cairo_region_create_rectangle(&whole),
        cairo_region_destroy);
    if (painted) {
        // Edges outward, as the region's own rectangles are scaled, so that nothing painted is cut.
        auto edge = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
        std::unique_ptr<cairo_region_t, decltype(&cairo_region_destroy)> kept(cairo_region_create(), cairo_region_destroy);
        for (const PaintedRect& p : *painted) {
            const int left = edge(std::floor(p.x * scale)), top = edge(std::floor(p.y * scale));
            const int right = edge(std::ceil((p.x + p.width) * scale)), bottom = edge(std::ceil((p.y + p.height) * scale));
            if (right <= left || bottom <= top) continue;
            const cairo_rectangle_int_t r{left, top, right - left, bottom - top};
            cairo_region_union_rectangle(kept.get(), &r);
        }
        cairo_region_intersect(shape.get(), kept.get());
    }
    return shape_rectangles(shape.get(), window_width, window_height);
}

platform::Result<std::optional<std::vector<PaintedRect>>> read_painted_rects(const nlohmann::json& value) {
    constexpr std::size_t kMost = 4096;
    if (value.is_null()) return std::optional<std::vector<PaintedRect>>{};
    if (!value.is_array()) return platform::err("the painted shape is neither a list nor null");
    if (value.size() > kMost) return platform::err("the painted shape has more than 4096 rectangles");
    std::vector<PaintedRect> out;
    for (const auto& item : value) {
        double v[4] = {0, 0, 0, 0};
        const char* keys[4] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            auto it = item.is_object() ? item.find(keys[i]) : item.end();
            if (!item.is_object() || it == item.end() || !it->is_number() || !std::isfinite(it->get<double>()))
                return platform::err(std::string("a painted rectangle lacks a finite ") + keys[i]);
            v[i] = it->get<double>();
        }
        out.push_back(PaintedRect{v[0], v[1], v[2], v[3]});
    }
    return std::optional<std::vector<PaintedRect>>{std::move(out)};
}

void apply_region(LinuxWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.gtk);
    if (!gdk) return;
    Display* d = GDK_WINDOW_XDISPLAY(gdk);
    ::Window xw = GDK_WINDOW_XID(gdk);
    std::vector<XRectangle> rects;
    const int scale = gdk_window_get_scale_factor(gdk);
    const int width = gdk_window_get_width(gdk) * scale, height = gdk_window_get_height(gdk) * scale;
    if (w.region) {
        for (const ShapeRect& r : shape_rectangles(w.region, width, height))
            rects.push_back(XRectangle{r.x, r.y, r.width, r.height});
    }
    auto set = [&](int kind, bool whole) {
        if (whole) XShapeCombineMask(d, xw, kind, 0, 0, X11None, ShapeSet);
        else XShapeCombineRectangles(d, xw, kind, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet, Unsorted);
    };
    // Input keeps to the region; X clips it to the bounding shape in any case.
    std::vector<XRectangle> input = rects;
    if (w.painted) {
        rects.clear();
        for (const ShapeRect& r : bounding_rectangles(w.region, w.painted, scale, width, height))
            rects.push_back(XRectangle{r.x, r.y, r.width, r.height});
    }
    set(ShapeBounding, w.region == nullptr && !w.painted);
    if (w.spec.transparent) {
        std::vector<ShapeRect> shown;
        for (const XRectangle& r : rects) shown.push_back(ShapeRect{r.x, r.y, r.width, r.height});
        transparent_shape_changed(w, shown);
    }
    rects = std::move(input);
    if (w.ignore_cursor) {
        rects.clear();
        set(ShapeInput, false);
    } else {
        set(ShapeInput, w.region == nullptr);
    }
    XFlush(d);
}

}  // namespace zelvon::linux_desktop

namespace zelvon::platform {
using namespace zelvon::linux_desktop;

OsResult<void> set_window_pos(Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, std::uint32_t flags) {
    constexpr std::uint32_t kNoSize = 0x0001, kNoMove = 0x0002;
    return query_on_main([=]() -> OsResult<void> {
        if (LinuxWindow* w = find_window_by_xid(hwnd)) {
            double s = window_scale(*w);
            std::optional<std::pair<int, int>> pos, size;
            if (!(flags & kNoMove))
                pos = std::pair{static_cast<int>(std::lround(x / s)), static_cast<int>(std::lround(y / s))};
            if (!(flags & kNoSize)) {
                if (width <= 0 || height <= 0) return Err<std::uint32_t>{kBadParameter};
                size = std::pair{static_cast<int>(std::lround(width / s)), static_cast<int>(std::lround(height / s))};
            }
            place_window(*w, pos, size);
            return {};
        }
        Display* d = dpy();
        if (!x_window_exists(d, hwnd)) return Err<std::uint32_t>{kInvalidWindow};
        XErrorTrap trap(d);
        if (!(flags & kNoMove)) XMoveWindow(d, hwnd, x, y);
        if (!(flags & kNoSize) && width > 0 && height > 0)
            XResizeWindow(d, hwnd, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (trap.finish() != 0) return Err<std::uint32_t>{kInvalidWindow};
        return {};
    });
}

OsResult<NativeRect> get_window_rect(Hwnd hwnd) {
    return query_on_main([=]() -> OsResult<NativeRect> {
        // What the X server has, not what GTK asked for: a window manager may have placed the
        // window elsewhere. A managed window is its frame, the ancestor just below the root.
        Display* d = dpy();
        if (!x_window_exists(d, hwnd)) return Err<std::uint32_t>{kInvalidWindow};
        XErrorTrap trap(d);
        XSync(d, False);
        ::Window outer = hwnd;
        for (;;) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, outer, &root, &parent, &children, &n)) break;
            if (children) XFree(children);
            if (!parent || parent == root) break;
            outer = parent;
        }
        XWindowAttributes a{};
        XGetWindowAttributes(d, outer, &a);
        int rx = 0, ry = 0;
        ::Window child;
        XTranslateCoordinates(d, outer, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
        if (trap.finish() != 0) return Err<std::uint32_t>{kInvalidWindow};
        return NativeRect{rx, ry, rx + a.width, ry + a.height};
    });
}

Region create_rect_region(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    // Like CreateRectRgn: the corners in either order; edges far apart saturate rather than
    // overflow (a width is an int).
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    auto extent = [](std::int32_t from, std::int32_t to) {
        return static_cast<int>(std::min<std::int64_t>(std::int64_t{to} - from, INT_MAX));
    };
    cairo_rectangle_int_t r{left, top, extent(left, right), extent(top, bottom)};
    cairo_region_t* region = (r.width > 0 && r.height > 0) ? cairo_region_create_rectangle(&r)
                                                           : cairo_region_create();
    if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(region);
        return 0;
    }
    std::lock_guard<std::mutex> g(g_regions_mutex);
    Region h = g_next_region++;
    g_regions[h] = region;
    return h;
}

int combine_region(Region dest, Region a, Region b, CombineMode mode) {
    std::lock_guard<std::mutex> g(g_regions_mutex);
    auto find = [](Region r) -> cairo_region_t* {
        auto it = g_regions.find(r);
        return it == g_regions.end() ? nullptr : it->second;
    };
    cairo_region_t* d = find(dest);
    cairo_region_t* ra = find(a);
    cairo_region_t* rb = mode == CombineMode::Copy ? nullptr : find(b);
    if (!d || !ra || (mode != CombineMode::Copy && !rb)) return REGION_ERROR;
    cairo_region_t* result = cairo_region_copy(ra);
    cairo_status_t st = CAIRO_STATUS_SUCCESS;
    switch (mode) {
        case CombineMode::And: st = cairo_region_intersect(result, rb); break;
        case CombineMode::Or: st = cairo_region_union(result, rb); break;
        case CombineMode::Xor: st = cairo_region_xor(result, rb); break;
        case CombineMode::Diff: st = cairo_region_subtract(result, rb); break;
        case CombineMode::Copy: break;
        default: st = CAIRO_STATUS_INVALID_FORMAT; break;
    }
    if (st != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(result);
        return REGION_ERROR;
    }
    cairo_region_destroy(d);
    g_regions[dest] = result;
    return region_kind(result);
}

OsResult<void> set_window_region(Hwnd hwnd, Region region, bool /*redraw: X repaints itself*/) {
    return query_on_main([=]() -> OsResult<void> {
        LinuxWindow* w = find_window_by_xid(hwnd);
        if (!w) return Err<std::uint32_t>{kInvalidWindow};
        cairo_region_t* r = nullptr;
        if (region != 0) {
            r = take_region(region);
            if (!r) return Err<std::uint32_t>{kBadParameter};
        }
        if (w->region) cairo_region_destroy(w->region);
        w->region = r;
        apply_region(*w);
        return {};
    });
}

bool delete_region(Region region) {
    cairo_region_t* r = take_region(region);
    if (!r) return false;
    cairo_region_destroy(r);
    return true;
}

OsResult<Point> get_cursor_pos() {
    Display* d = dpy();
    if (!d) return Err<std::uint32_t>{5};
    auto p = pointer_snapshot(d);
    if (!p.ok) return Err<std::uint32_t>{5};
    return Point{p.x, p.y};
}

// X applies the user's button mapping before it reports the state: button 1 is the primary.
int primary_mouse_button() { return VK_LBUTTON; }

// The X server reads every key to every client.
bool key_states_readable() { return true; }

std::int16_t get_async_key_state(int vk) {
    constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);
    Display* d = dpy();
    if (!d) return 0;
    if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
        unsigned mask = pointer_snapshot(d).mask;
        unsigned want = vk == VK_LBUTTON ? Button1Mask : vk == VK_RBUTTON ? Button3Mask : Button2Mask;
        return (mask & want) ? kDown : 0;
    }
    auto syms = vk_keysyms(vk);
    if (syms.empty()) return 0;
    const char* keys = keymap_snapshot(d);
    InputWatch* w = platform::is_main_thread() ? nullptr : &thread_watch();
    bool down = false;
    for (unsigned long sym : syms) {
        KeyCode kc = XKeysymToKeycode(d, sym);
        if (kc == 0) continue;
        if (keys[kc / 8] & (1 << (kc % 8))) down = true;
        if (w && w->live && latched_key(sym)) {
            const auto now = Clock::now();
            const auto pressed = w->pressed_at[kc];
            if (pressed > w->read_at[kc] && now - pressed < kLatchLife) down = true;
            w->read_at[kc] = now;
        }
    }
    return down ? kDown : 0;
}

// Sleeps in poll() on the thread's own connection, which carries the raw input
// events, and on the thread's eventfd for wakes. Without XInput 2.1 nothing tells
// of input, so it returns at once and the caller keeps its polling pace.
void wait_for_input(std::optional<Instant> deadline) {
    thread_local ThreadWaker waker;
    Waiters& all = waiters();
    {
        std::lock_guard<std::mutex> g(all.mutex);
        if (all.wakes != waker.seen || waker.fd < 0) {
            waker.seen = all.wakes;
            return;
        }
        all.fds.insert(waker.fd);
    }
    Display* d = platform::is_main_thread() ? nullptr : dpy();
    InputWatch* w = d && make_live(d, thread_watch()) ? &thread_watch() : nullptr;
    if (w && !take_events(d, *w)) {
        pollfd fds[2] = {{waker.fd, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
        for (;;) {
            int timeout = -1;
            if (deadline) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - platform::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
            }
            int n = poll(fds, 2, timeout);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || fds[0].revents) break;
            // Other events (a mapping change) are not input: wait on.
            if (take_events(d, *w)) break;
        }
    }
    std::uint64_t drained;
    while (read(waker.fd, &drained, sizeof drained) > 0) {
    }
    std::lock_guard<std::mutex> g(all.mutex);
    all.fds.erase(waker.fd);
    waker.seen = all.wakes;
}

void wake_input_waiters() {
    Waiters& all = waiters();
    std::lock_guard<std::mutex> g(all.mutex);
    ++all.wakes;
    const std::uint64_t one = 1;
    for (int fd : all.fds) (void)!write(fd, &one, sizeof one);
}

Hwnd get_foreground_window() {
    Display* d = dpy();
    if (!d) return 0;
    // The window that holds the keyboard: managers set _NET_ACTIVE_WINDOW also for windows that
    // take no input (a hovered overlay under focus-follows-mouse), the input focus never lies.
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    ::Window client = focus > PointerRoot ? top_level_client(d, focus) : 0;
    if (client == 0) client = cardinal(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW).value_or(0);
    // The program's own windows are never a place to paste into.
    if (client == 0 || cardinal(d, client, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(getpid())) return 0;
    return client;
}

bool is_window(Hwnd hwnd) {
    if (hwnd == 0 || hwnd > 0xFFFFFFFFu) return false;
    return x_window_exists(dpy(), static_cast<::Window>(hwnd));
}

std::uint32_t window_process_id(Hwnd hwnd) {
    if (hwnd == 0 || hwnd > 0xFFFFFFFFu) return 0;
    auto v = cardinal(dpy(), static_cast<::Window>(hwnd), "_NET_WM_PID", XA_CARDINAL);
    return v ? static_cast<std::uint32_t>(*v) : 0;
}

std::u16string window_text(Hwnd hwnd, std::size_t max_units) {
    if (hwnd == 0 || hwnd > 0xFFFFFFFFu || max_units == 0) return {};
    Display* d = dpy();
    std::string text;
    auto utf8 = property(d, static_cast<::Window>(hwnd), "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
    if (!utf8.empty()) {
        text.assign(utf8.begin(), utf8.end());
    } else {
        XErrorTrap trap(d);
        XTextProperty tp{};
        if (XGetWMName(d, static_cast<::Window>(hwnd), &tp) && tp.value) {
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(d, &tp, &list, &count) >= Success && count > 0 && list)
                text = list[0];
            if (list) XFreeStringList(list);
            XFree(tp.value);
        }
        trap.finish();
    }
    std::u16string units = to_utf16(text);
    if (units.size() > max_units - 1) units.resize(max_units - 1);
    return units;
}

void enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) {
    if (parent == 0 || parent > 0xFFFFFFFFu) return;
    Display* d = dpy();
    if (!d) return;
    // Every descendant, parents before their children, as EnumChildWindows walks them.
    std::deque<::Window> pending{static_cast<::Window>(parent)};
    bool first = true;
    while (!pending.empty()) {
        ::Window w = pending.front();
        pending.pop_front();
        if (!first && !visit(w)) return;
        first = false;
        XErrorTrap trap(d);
        ::Window root_ret, parent_ret, *children = nullptr;
        unsigned n = 0;
        Status ok = XQueryTree(d, w, &root_ret, &parent_ret, &children, &n);
        bool failed = trap.finish() != 0 || !ok;
        if (!failed)
            for (unsigned i = 0; i < n; ++i) pending.push_back(children[i]);
        if (children) XFree(children);
    }
}

std::optional<std::u16string> process_image_path(std::uint32_t pid, std::size_t max_units) {
    if (pid == 0) return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string buf(PATH_MAX, '\0');
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    std::u16string units = to_utf16(buf);
    // The buffer must hold the path and its terminator.
    if (units.size() + 1 > max_units) return std::nullopt;
    return units;
}

}  // namespace zelvon::platform

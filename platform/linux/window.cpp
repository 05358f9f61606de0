// Window queries and requests on GTK windows, monitors from GDK. Positions and sizes
// of the seam are physical pixels: GDK's units times the window's scale factor.
#include "platform/linux/linux_app.hpp"
#include "zelvon/platform/native.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>

#include "platform/linux/keymap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace zelvon::linux_desktop {

namespace {
// GDK reads a monitor's work area from the X server on every call (several round trips), so
// the list is kept until the desktop reports a change: monitors, their scale, the screen's
// size, or the root window's work-area properties. Main thread only.
std::optional<std::vector<platform::MonitorGeometry>> g_monitor_cache;
// True from the first reported change until the idle callback runs; changes in between only clear
// the cache again and queue nothing more.
bool g_refresh_pending = false;

// The panels' reserved edges, for a manager that publishes no _NET_WORKAREA (i3 and other
// tiling managers): each window's _NET_WM_STRUT_PARTIAL (or _NET_WM_STRUT), in X pixels of the
// whole screen, as in the window-manager hints.
struct Strut {
    // Depths are measured from the edges of the whole screen, not of a monitor: left = 40 reserves
    // columns 0 to 39. The second row limits each reservation to a stretch of its edge, with both
    // ends included.
    long left = 0, right = 0, top = 0, bottom = 0;
    long left_y0 = 0, left_y1 = 0, right_y0 = 0, right_y1 = 0, top_x0 = 0, top_x1 = 0, bottom_x0 = 0, bottom_x1 = 0;
};

// Gives nullopt when the property is absent or has another type or format. A property that exists
// but holds nothing gives an empty vector, so callers check the size before indexing.
std::optional<std::vector<long>> cardinals(Display* d, ::Window w, Atom prop) {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::vector<long>> out;
    if (XGetWindowProperty(d, w, prop, 0, 64, False, XA_CARDINAL, &actual, &format, &n, &after, &data) == Success &&
        actual == XA_CARDINAL && format == 32 && data) {
        // Xlib returns format-32 items as an array of C long, even where long has 64 bits; reading
        // them as 32-bit integers would split the values.
        auto* v = reinterpret_cast<long*>(data);
        out.emplace(v, v + n);
    }
    // Stands outside the test above because Xlib can return a buffer even when the type or format
    // did not match.
    if (data) XFree(data);
    return out;
}

// Only the presence of the property counts here, not its values. The answer decides whether
// read_monitors takes GDK's work area as it is or subtracts the struts itself.
bool has_work_area_hint(Display* d) {
    return cardinals(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False)).has_value();
}

// Searches w and up to depth levels below it, appending what it finds to out. A window that is not
// viewable is skipped together with its subtree, so a hidden panel reserves nothing.
void collect_struts(Display* d, ::Window w, int depth, int screen_w, int screen_h, std::vector<Strut>& out) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return;
    // Both atoms are looked up once and kept, which saves a round trip to the server for each
    // window visited.
    static const Atom partial = XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False);
    static const Atom plain = XInternAtom(d, "_NET_WM_STRUT", False);
    std::optional<Strut> strut;
    // The partial form wins when it has all twelve values: four depths, then a start and end for
    // left, right, top and bottom. With fewer, the plain form is tried.
    if (auto v = cardinals(d, w, partial); v && v->size() >= 12) {
        const auto& a = *v;
        strut = Strut{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]};
    } else if (auto p = cardinals(d, w, plain); p && p->size() >= 4) {
        const auto& a = *p;
        // The plain form has no ranges, so each edge is reserved along its full length; the ends
        // are inclusive, hence the minus one.
        strut = Strut{a[0], a[1], a[2], a[3], 0, screen_h - 1, 0, screen_h - 1, 0, screen_w - 1, 0, screen_w - 1};
    }
    if (strut) {
        // A manager that stacks several panels along one edge (i3's dock area) moves them
        // away from it: the edge is reserved up to where the panel really is.
        int ax = 0, ay = 0;
        ::Window child = 0;
        // Turns the window's own origin into root coordinates, since attrs.x and attrs.y would be
        // relative to a frame if the window has one.
        if (XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &ax, &ay, &child)) {
            // With a screen 1080 high and two bars of 20 at the bottom, the upper bar sits at ay =
            // 1040 and its depth grows from 20 to 40. An edge with depth 0 stays unreserved, and a
            // depth never shrinks.
            if (strut->bottom > 0) strut->bottom = std::max<long>(strut->bottom, screen_h - ay);
            if (strut->top > 0) strut->top = std::max<long>(strut->top, ay + attrs.height);
            if (strut->right > 0) strut->right = std::max<long>(strut->right, screen_w - ax);
            if (strut->left > 0) strut->left = std::max<long>(strut->left, ax + attrs.width);
        }
        out.push_back(*strut);
        // The descent ends at the first window with a strut, so a hint repeated on its children is
        // not counted again.
        return;
    }
    if (depth == 0) return;
    // A reparenting manager puts the panel inside a frame of its own.
    ::Window root = 0, parent = 0, *children = nullptr;
    // Reached only by windows without a strut of their own; each level of recursion uses up one of
    // depth.
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) collect_struts(d, children[i], depth - 1, screen_w, screen_h, out);
    // Freed after the loop, which still reads the child ids from it; a window without children
    // leaves the pointer null.
    if (children) XFree(children);
}

// Walks the root's children and two levels beneath each of them. If the root cannot be queried,
// the list is empty and the monitors keep the area GDK gave.
std::vector<Strut> read_struts(Display* d) {
    std::vector<Strut> out;
    // The trap spans the whole walk: a window can be destroyed between being listed and being
    // asked about, and Xlib's default handler ends the process on such an error.
    XErrorTrap trap(d);
    const int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) collect_struts(d, children[i], 2, screen_w, screen_h, out);
        if (children) XFree(children);
    }
    trap.finish();
    return out;
}

// Both ranges include their ends: 0..1919 and 1920..3839 do not overlap, so a panel on one monitor
// leaves its neighbour alone.
bool spans_overlap(long a0, long a1, long b0, long b1) { return a0 <= b1 && b0 <= a1; }

// The monitor's area (X pixels) less the panels that reserve one of its screen edges.
void subtract_struts(const std::vector<Strut>& struts, int screen_w, int screen_h, int& x, int& y, int& w, int& h) {
    // Works on edges, which the loop moves inwards, while x, y, w and h keep the original area.
    // The overlap tests therefore do not depend on the order of the struts.
    long left = x, top = y, right = x + w, bottom = y + h;
    for (const Strut& s : struts) {
        // A strut counts only if its edge falls inside this monitor. With left = 40, a monitor
        // starting at 0 now starts at 40, while one starting at 1920 is untouched because 40 is
        // not beyond 1920. Of several struts the deepest wins.
        if (s.left > left && s.left < right && spans_overlap(s.left_y0, s.left_y1, y, y + h - 1)) left = s.left;
        if (s.top > top && s.top < bottom && spans_overlap(s.top_x0, s.top_x1, x, x + w - 1)) top = s.top;
        // Right depths count from the screen's right side. With two monitors of 1920 and a depth
        // of 60, the edge is 3840 - 60 = 3780: it trims the second monitor, but lies beyond the
        // first one's right edge at 1920.
        if (screen_w - s.right < right && screen_w - s.right > left && s.right > 0 &&
            spans_overlap(s.right_y0, s.right_y1, y, y + h - 1))
            right = screen_w - s.right;
        // The same from below: a depth of 30 on a screen 1080 high moves the bottom edge to 1050,
        // if the panel's columns overlap the monitor's.
        if (screen_h - s.bottom < bottom && screen_h - s.bottom > top && s.bottom > 0 &&
            spans_overlap(s.bottom_x0, s.bottom_x1, x, x + w - 1))
            bottom = screen_h - s.bottom;
    }
    x = static_cast<int>(left);
    y = static_cast<int>(top);
    // Each edge moved only while it stayed strictly short of the opposite one, so an area that
    // came in with a positive size still has one.
    w = static_cast<int>(right - left);
    h = static_cast<int>(bottom - top);
}

std::vector<platform::MonitorGeometry> read_monitors() {
    std::vector<platform::MonitorGeometry> out;
    GdkDisplay* d = gdk_display_get_default();
    // Without a display there is nothing to ask, and callers get an empty list rather than an
    // error.
    if (!d) return out;
    int n = gdk_display_get_n_monitors(d);
    GdkMonitor* primary = gdk_display_get_primary_monitor(d);
    Display* xd = GDK_DISPLAY_XDISPLAY(d);
    const bool hinted = has_work_area_hint(xd);
    // The walk over the windows costs requests for each one, so it is made only when the work-area
    // hint is missing, and once for all monitors.
    const std::vector<Strut> struts = hinted ? std::vector<Strut>{} : read_struts(xd);
    const int screen_w = DisplayWidth(xd, DefaultScreen(xd)), screen_h = DisplayHeight(xd, DefaultScreen(xd));
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(d, i);
        GdkRectangle g, wa;
        gdk_monitor_get_geometry(m, &g);
        gdk_monitor_get_workarea(m, &wa);
        int s = gdk_monitor_get_scale_factor(m);
        // Converted to X pixels before the struts are subtracted, because those are in X pixels
        // already. At scale 2 a work area of 1280 by 700 becomes 2560 by 1400.
        int wx = wa.x * s, wy = wa.y * s, ww = wa.width * s, wh = wa.height * s;
        if (!hinted) subtract_struts(struts, screen_w, screen_h, wx, wy, ww, wh);
        platform::MonitorGeometry mg{g.x * s, g.y * s, static_cast<std::uint32_t>(g.width * s),
                                     static_cast<std::uint32_t>(g.height * s), wx, wy,
                                     static_cast<std::uint32_t>(ww), static_cast<std::uint32_t>(wh),
                                     static_cast<double>(s)};
        // The primary monitor is put first and the others keep GDK's order. If GDK names no
        // primary, nothing matches and its order stands unchanged.
        if (m == primary) out.insert(out.begin(), mg);
        else out.push_back(mg);
    }
    return out;
}

// Drops the cache at once, so the next monitor_list() reads afresh, but leaves the snapshots to a
// single idle callback on the main loop.
void monitors_changed() {
    g_monitor_cache.reset();
    if (g_refresh_pending) return;
    g_refresh_pending = true;
    // Coalesced: a change of desktop or panel often sets several properties at once.
    g_idle_add([](gpointer) -> gboolean {
        // Cleared before the refresh, so that a change arriving while it runs can queue another
        // one instead of being lost.
        g_refresh_pending = false;
        refresh_snapshots();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

// The current desktop matters as well, because work areas are kept per desktop. The last test is a
// prefix test, since GTK's property name ends in the desktop's number.
bool is_work_area_property(Atom atom) {
    const char* name = gdk_x11_get_xatom_name(atom);  // names are cached by GDK
    if (!name) return false;
    std::string_view n(name);
    return n == "_NET_WORKAREA" || n == "_NET_CURRENT_DESKTOP" || n.starts_with("_GTK_WORKAREAS_D");
}

// Only observes: GDK_FILTER_CONTINUE lets GDK process the event as usual, which its own handling
// of the root window depends on.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
    auto* xe = static_cast<XEvent*>(xevent);
    if (xe->type == PropertyNotify && is_work_area_property(xe->xproperty.atom)) monitors_changed();
    return GDK_FILTER_CONTINUE;
}

// Connecting to "notify" without a property name catches a change of any of the monitor's
// properties, including geometry, work area and scale.
void follow_monitor(GdkMonitor* m) {
    g_signal_connect(m, "notify", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { monitors_changed(); }), nullptr);
}
}  // namespace

// Returns a copy, so a caller may keep its list while a later change clears the cache.
std::vector<platform::MonitorGeometry> monitor_list() {
    if (!g_monitor_cache) g_monitor_cache = read_monitors();
    return *g_monitor_cache;
}

void watch_monitor_changes() {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return;
    // Connected swapped, the handler receives the data pointer first and ignores what follows, so
    // one function serves signals with different arguments.
    auto changed = G_CALLBACK(+[](gpointer) { monitors_changed(); });
    GdkScreen* screen = gdk_display_get_default_screen(d);
    g_signal_connect_swapped(screen, "monitors-changed", changed, nullptr);
    g_signal_connect_swapped(screen, "size-changed", changed, nullptr);
    // Needs a handler of its own, since the new monitor must be followed before its later changes
    // can be noticed.
    g_signal_connect(d, "monitor-added", G_CALLBACK(+[](GdkDisplay*, GdkMonitor* m, gpointer) {
        follow_monitor(m);
        monitors_changed();
    }), nullptr);
    g_signal_connect_swapped(d, "monitor-removed", changed, nullptr);
    // "monitor-added" reports only later arrivals, so the monitors already present are followed
    // here.
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) follow_monitor(gdk_display_get_monitor(d, i));
    GdkWindow* root = gdk_screen_get_root_window(screen);
    // The server sends property events only to clients that selected them. The existing mask is
    // kept in the new one, or GDK would lose the root events it already listens for.
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, on_root_event, nullptr);
}

std::optional<platform::MonitorGeometry> monitor_in(const std::vector<platform::MonitorGeometry>& all, double x,
                                                    double y) {
    // The right and bottom edges are excluded: with monitors at 0 and 1920, x = 1920 belongs to
    // the second. Where monitors overlap, as when mirrored, the first in the list wins.
    for (const auto& m : all) {
        if (x >= m.x && y >= m.y && x < m.x + static_cast<double>(m.width) &&
            y < m.y + static_cast<double>(m.height))
            return m;
    }
    return std::nullopt;
}

std::optional<platform::MonitorGeometry> monitor_at(double x, double y) { return monitor_in(monitor_list(), x, y); }

// Judged by the declared spec: set_always_on_top and set_focusable change the GTK window only, so
// the answer here stays the same.
bool is_overlay(const platform::WindowSpec& spec) { return spec.always_on_top && !spec.focusable; }

// The type hint has to be set before the window is first shown to take effect reliably. Focus is
// refused twice, because accepting it and taking it on mapping are separate hints.
void make_overlay(GtkWindow* window) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_stick(window);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
}

namespace {
// How far in from the window's edge a press resizes, and how far along a side a corner reaches.
constexpr double kResizeEdge = 6;
constexpr double kResizeCorner = 16;

// Takes coordinates in the toplevel's units. No edge is offered when the window is fixed, has the
// manager's decorations, is an overlay, is not realized yet, or has its size set by being
// maximized, fullscreen or tiled.
std::optional<GdkWindowEdge> resize_edge(LinuxWindow& w, double x, double y) {
    if (!w.resizable || w.spec.decorations || is_overlay(w.spec)) return std::nullopt;
    GdkWindow* g = gtk_widget_get_window(w.gtk);
    if (!g || (gdk_window_get_state(g) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                           GDK_WINDOW_STATE_TILED)))
        return std::nullopt;
    const double width = gtk_widget_get_allocated_width(w.gtk), height = gtk_widget_get_allocated_height(w.gtk);
    const bool left = x < kResizeEdge, right = x >= width - kResizeEdge;
    const bool top = y < kResizeEdge, bottom = y >= height - kResizeEdge;
    const bool near_left = x < kResizeCorner, near_right = x >= width - kResizeCorner;
    const bool near_top = y < kResizeCorner, near_bottom = y >= height - kResizeCorner;
    // Corners come before sides, since a point in a corner also lies on a side. In a window 800
    // wide, (10, 3) is the north-west corner and (20, 3) the north side, while (10, 10) is on no
    // side and gives nothing.
    if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
    if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
    if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

// The names are the CSS cursor names that GDK looks up in the theme; the default case stands for
// the east edge.
const char* edge_cursor(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        default: return "e-resize";
    }
}

// Event coordinates on the view, in the toplevel's units (the view fills the window).
std::pair<double, double> in_window(LinuxWindow& w, GtkWidget* view, double x, double y) {
    int wx = 0, wy = 0;
    gtk_widget_translate_coordinates(view, w.gtk, static_cast<int>(x), static_cast<int>(y), &wx, &wy);
    return {wx, wy};
}

gboolean on_view_press(GtkWidget* view, GdkEventButton* e, gpointer data) {
    auto& w = *static_cast<LinuxWindow*>(data);
    // GDK sends double and triple clicks as extra events on top of the plain presses, so only the
    // plain ones are handled.
    if (e->type != GDK_BUTTON_PRESS) return FALSE;
    // Recorded for every button and before any decision, because start_dragging later needs the
    // button, root position and time of this press.
    w.last_press = LinuxWindow::Press{e->time, static_cast<int>(e->button), static_cast<int>(e->x_root),
                                      static_cast<int>(e->y_root)};
    if (e->button != GDK_BUTTON_PRIMARY) return FALSE;
    auto [x, y] = in_window(w, view, e->x, e->y);
    auto edge = resize_edge(w, x, y);
    // FALSE passes the press on to the view. Once a resize begins, TRUE stops it there, so the
    // page does not see a click on the edge.
    if (!edge) return FALSE;
    // The manager resizes from here, within the size hints (minimum and maximum) it was given.
    gtk_window_begin_resize_drag(GTK_WINDOW(w.gtk), *edge, static_cast<int>(e->button), static_cast<int>(e->x_root),
                                 static_cast<int>(e->y_root), e->time);
    return TRUE;
}

gboolean on_view_motion(GtkWidget* view, GdkEventMotion* e, gpointer data) {
    auto& w = *static_cast<LinuxWindow*>(data);
    // Repeats the cheap tests of resize_edge first, so that windows without edges of their own do
    // no coordinate work on each motion.
    if (!w.resizable || w.spec.decorations || is_overlay(w.spec)) return FALSE;
    GdkWindow* target = gtk_widget_get_window(view);
    if (!target) return FALSE;
    auto [x, y] = in_window(w, view, e->x, e->y);
    auto edge = resize_edge(w, x, y);
    // The page's own cursor comes back with its next change once the pointer leaves the edge.
    static GdkWindow* edged = nullptr;
    if (!edge) {
        // The cursor is reset only on the window where this handler last set it. Resetting on
        // every motion would keep wiping out the page's own cursor. The remembered pointer is
        // compared, not dereferenced.
        if (edged == target) {
            gdk_window_set_cursor(target, nullptr);
            edged = nullptr;
        }
        return FALSE;
    }
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(target), edge_cursor(*edge));
    gdk_window_set_cursor(target, cursor);
    // The GDK window holds its own reference, so this one is released. The cursor is null when the
    // theme has none of that name, and then the window inherits its parent's.
    if (cursor) g_object_unref(cursor);
    edged = target;
    return TRUE;  // the page does not set its cursor over the edge
}
}  // namespace

// The handlers keep a raw pointer to w, so it must stay at its address for as long as the view can
// emit events. They run before the view's default handlers, which is why returning TRUE can hold
// an event back.
void watch_pointer(LinuxWindow& w) {
    GtkWidget* view = GTK_WIDGET(w.view);
    gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_press), &w);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_view_motion), &w);
}

// A window that may not be resized keeps its size through equal minimum and maximum; one that
// may keeps the limits it was declared with.
void hold_size(LinuxWindow& w, int width, int height) {
    GdkGeometry geo{};
    int hints = 0;
    if (w.resizable) {
        const platform::WindowSpec& spec = w.spec;
        // One declared limit is enough to set the hint; the missing one becomes 0, which demands
        // nothing.
        if (spec.min_width || spec.min_height) {
            geo.min_width = static_cast<int>(spec.min_width.value_or(0));
            geo.min_height = static_cast<int>(spec.min_height.value_or(0));
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (spec.max_width || spec.max_height) {
            // A missing maximum becomes G_MAXSHORT, 32767, so limiting only the width leaves the
            // height practically free.
            geo.max_width = static_cast<int>(spec.max_width.value_or(G_MAXSHORT));
            geo.max_height = static_cast<int>(spec.max_height.value_or(G_MAXSHORT));
            hints |= GDK_HINT_MAX_SIZE;
        }
    } else {
        // At least 1, as X has no windows of zero size.
        geo.min_width = geo.max_width = std::max(1, width);
        geo.min_height = geo.max_height = std::max(1, height);
        hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    }
    // With no limits, a null geometry and empty flags withdraw earlier hints; otherwise a window
    // made resizable again would keep its equal minimum and maximum.
    gtk_window_set_geometry_hints(GTK_WINDOW(w.gtk), nullptr, hints ? &geo : nullptr, static_cast<GdkWindowHints>(hints));
}

// Position and size are in GTK's units, not physical pixels, and nullopt leaves that part as it
// is.
void place_window(LinuxWindow& w, std::optional<std::pair<int, int>> pos, std::optional<std::pair<int, int>> size) {
    GtkWindow* g = GTK_WINDOW(w.gtk);
    if (pos) gtk_window_move(g, pos->first, pos->second);
    if (size) {
        // The hints come before the resize: a fixed window still has its old size as both minimum
        // and maximum, and the new size would be clamped to it.
        hold_size(w, size->first, size->second);
        gtk_window_resize(g, std::max(1, size->first), std::max(1, size->second));
    }
    GdkWindow* gdk = gtk_widget_get_window(w.gtk);
    // GTK holds back the geometry of a window that is not mapped until it is shown. If the GDK
    // window already exists, it is moved directly so the change applies now.
    if (gdk && !gtk_widget_get_mapped(w.gtk)) {
        int x, y, width, height;
        gtk_window_get_position(g, &x, &y);
        gtk_window_get_size(g, &width, &height);
        // The requested values replace what GTK reports, which may still be the old geometry.
        if (pos) x = pos->first, y = pos->second;
        if (size) width = size->first, height = size->second;
        gdk_window_move_resize(gdk, x, y, std::max(1, width), std::max(1, height));
    }
    refresh_snapshot(w);
}

namespace {
std::optional<platform::MonitorGeometry> monitor_of(LinuxWindow& w);
std::optional<platform::MonitorGeometry> monitor_of(LinuxWindow& w, const std::vector<platform::MonitorGeometry>& all);

// Guards both g_snaps and g_monitors: the main thread writes them and other threads read them.
// g_monitor_cache is not covered by it.
std::mutex g_snap_mutex;
// Keyed by window id, so window_snapshots() lists the windows in order of id.
std::map<std::uint64_t, WindowSnapshot> g_snaps;
std::vector<platform::MonitorGeometry> g_monitors;
}  // namespace

namespace {
// Covers each field that refresh_snapshot_with fills. A field added there must be compared here
// too, or a change in it alone wakes no waiting thread.
bool same_snapshot(const WindowSnapshot& a, const WindowSnapshot& b) {
    return a.label == b.label && a.visible == b.visible && a.minimized == b.minimized && a.maximized == b.maximized &&
           a.scale == b.scale && a.size.width == b.size.width && a.size.height == b.size.height &&
           a.position.x == b.position.x && a.position.y == b.position.y && a.monitor == b.monitor;
}

// Every window's snapshot from one reading of the monitors: each reading costs the
// X server several round trips.
void refresh_snapshot_with(LinuxWindow& w, const std::vector<platform::MonitorGeometry>& monitors) {
    WindowSnapshot s;
    s.label = w.spec.label;
    GdkWindow* gdk = gtk_widget_get_window(w.gtk);
    // A window that is not realized has no GDK window and counts as having no state, hence as not
    // minimized.
    auto state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
    s.visible = gtk_widget_get_visible(w.gtk) != 0;
    s.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    s.maximized = gtk_window_is_maximized(GTK_WINDOW(w.gtk)) != 0;
    s.scale = window_scale(w);
    int x, y, width, height;
    gtk_window_get_position(GTK_WINDOW(w.gtk), &x, &y);
    gtk_window_get_size(GTK_WINDOW(w.gtk), &width, &height);
    // GTK's units become physical pixels, with fractions cut off: 800 by 600 at scale 2 is stored
    // as 1600 by 1200.
    s.size = {static_cast<std::uint32_t>(width * s.scale), static_cast<std::uint32_t>(height * s.scale)};
    s.position = {static_cast<std::int32_t>(x * s.scale), static_cast<std::int32_t>(y * s.scale)};
    s.monitor = monitor_of(w, monitors);
    bool changed;
    {
        // GTK has been read already, so the lock covers only the map. It is released before the
        // waiters are woken, so they can take it at once.
        std::lock_guard<std::mutex> g(g_snap_mutex);
        auto it = g_snaps.find(w.id);
        // A window seen for the first time counts as a change. The comparison has to come before
        // the assignment below overwrites the old snapshot.
        changed = it == g_snaps.end() || !same_snapshot(it->second, s);
        g_snaps[w.id] = s;
    }
    // The shell's threads sleep while nothing changes; a window that moved, resized or
    // showed is a change they may have to act on.
    if (changed) platform::wake_input_waiters();
}
}  // namespace

void refresh_snapshot(LinuxWindow& w) { refresh_snapshot_with(w, monitor_list()); }

void refresh_snapshots() {
    auto monitors = monitor_list();
    if (LinuxApp* a = app())
        for (auto& w : a->windows) refresh_snapshot_with(*w, monitors);
    bool changed;
    {
        std::lock_guard<std::mutex> g(g_snap_mutex);
        // Compared before the move, which empties the local list. The windows were refreshed
        // first, each waking the waiters for its own change.
        changed = g_monitors != monitors;
        g_monitors = std::move(monitors);
    }
    if (changed) platform::wake_input_waiters();
}

// Until this is called, fast_snapshot and fast_window go on answering for the id as if the window
// existed.
void forget_snapshot(std::uint64_t id) {
    std::lock_guard<std::mutex> g(g_snap_mutex);
    g_snaps.erase(id);
}

// An empty result means that the main thread has to be asked, not that the window is gone.
std::optional<WindowSnapshot> fast_snapshot(const platform::Window& w) {
    // The main thread can read GTK directly. While posts are in flight, a snapshot might lack the
    // effect of a request made just before, so the caller takes the slower route.
    if (platform::is_main_thread() || posts_in_flight()) return std::nullopt;
    std::lock_guard<std::mutex> g(g_snap_mutex);
    auto it = g_snaps.find(w.id);
    if (it == g_snaps.end()) return std::nullopt;
    return it->second;
}

std::vector<WindowSnapshot> window_snapshots() {
    std::lock_guard<std::mutex> g(g_snap_mutex);
    std::vector<WindowSnapshot> out;
    for (const auto& [id, snap] : g_snaps) out.push_back(snap);
    return out;
}

// The outer optional tells whether the snapshots could answer at all, the inner one whether a
// window has that label. An empty inner value is a definite no.
std::optional<std::optional<platform::Window>> fast_window(std::string_view label) {
    if (platform::is_main_thread() || posts_in_flight()) return std::nullopt;
    std::lock_guard<std::mutex> g(g_snap_mutex);
    // With no snapshots yet, a missing label proves nothing, so the question is left open.
    if (g_snaps.empty()) return std::nullopt;
    for (const auto& [id, snap] : g_snaps)
        if (snap.label == label) return std::optional(platform::Window{id, snap.label});
    return std::optional<platform::Window>{};
}

std::optional<std::vector<platform::MonitorGeometry>> fast_monitors() {
    if (platform::is_main_thread() || posts_in_flight()) return std::nullopt;
    std::lock_guard<std::mutex> g(g_snap_mutex);
    // An empty list is taken as not filled yet and sends the caller to the main thread.
    if (g_monitors.empty()) return std::nullopt;
    return g_monitors;
}

namespace {

using platform::err;
using platform::Result;

constexpr const char* kGone = "window not found";

// Captures the id by value and looks the window up on the main thread, since it can close between
// the call and the moment the lambda runs. fn then gets a live window.
template <class T, class F>
Result<T> query(const platform::Window& win, F fn) {
    return query_on_main([id = win, fn]() -> Result<T> {
        LinuxWindow* w = find_window(id);
        if (!w) return err(kGone);
        return fn(*w);
    });
}

// Success means the window was found and fn ran; fn returns nothing, so a request that GTK or the
// manager ignores is not reported as an error.
template <class F>
Result<void> request(const platform::Window& win, F fn) {
    return request_on_main([id = win, fn]() -> Result<void> {
        LinuxWindow* w = find_window(id);
        if (!w) return err(kGone);
        fn(*w);
        // The id is looked up again because fn may have destroyed the window, which would leave w
        // dangling.
        if (find_window(id)) refresh_snapshot(*w);
        return {};
    });
}

GtkWindow* gw(LinuxWindow& w) { return GTK_WINDOW(w.gtk); }

GdkWindowState state_of(LinuxWindow& w) {
    GdkWindow* g = gtk_widget_get_window(w.gtk);
    return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}

// Asks the server for its current time, since managers may refuse focus to a request with an old
// or missing timestamp.
std::uint32_t server_time(LinuxWindow& w) {
    GdkWindow* g = gtk_widget_get_window(w.gtk);
    return g ? gdk_x11_get_server_time(g) : GDK_CURRENT_TIME;
}

// The monitor holding the centre of the window's rectangle, else the nearest one.
std::optional<platform::MonitorGeometry> monitor_of(LinuxWindow& w) { return monitor_of(w, monitor_list()); }

std::optional<platform::MonitorGeometry> monitor_of(LinuxWindow& w, const std::vector<platform::MonitorGeometry>& all) {
    int x, y, width, height;
    gtk_window_get_position(gw(w), &x, &y);
    gtk_window_get_size(gw(w), &width, &height);
    double s = window_scale(w);
    // The centre in physical pixels, to match the monitors: x = 100 and width 800 at scale 2 give
    // (100 + 400) * 2 = 1000.
    double cx = (x + width / 2.0) * s, cy = (y + height / 2.0) * s;
    if (auto m = monitor_in(all, cx, cy)) return m;
    std::optional<platform::MonitorGeometry> best;
    double best_d = std::numeric_limits<double>::max();
    for (const auto& m : all) {
        // The distance to the monitor along each axis, 0 within its span. For a monitor from 0 to
        // 1920, cx = 2000 gives 80 and cx = 500 gives 0.
        double dx = std::max({m.x - cx, 0.0, cx - (m.x + static_cast<double>(m.width))});
        double dy = std::max({m.y - cy, 0.0, cy - (m.y + static_cast<double>(m.height))});
        // Squared distances rank the same as true ones, and on a tie the earlier monitor stays.
        // The result is empty only if the list is.
        if (dx * dx + dy * dy < best_d) {
            best_d = dx * dx + dy * dy;
            best = m;
        }
    }
    return best;
}

}  // namespace
}  // namespace zelvon::linux_desktop

namespace zelvon::platform {
using namespace zelvon::linux_desktop;

// No snapshot field is read for the X id, so this goes to the main thread every time.
Result<std::uint64_t> native_handle(const Window& win) {
    return query<std::uint64_t>(win, [](LinuxWindow& w) -> Result<std::uint64_t> { return w.xid; });
}

// The getters below share this shape: the snapshot answers if it can, else the main thread does.
// Both routes must compute the value alike, or the answer would depend on the calling thread.
Result<bool> is_visible(const Window& win) {
    if (auto s = fast_snapshot(win)) return s->visible;
    return query<bool>(win, [](LinuxWindow& w) -> Result<bool> { return gtk_widget_get_visible(w.gtk) != 0; });
}
Result<bool> is_minimized(const Window& win) {
    if (auto s = fast_snapshot(win)) return s->minimized;
    return query<bool>(win, [](LinuxWindow& w) -> Result<bool> {
        return (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}
Result<bool> is_maximized(const Window& win) {
    if (auto s = fast_snapshot(win)) return s->maximized;
    return query<bool>(win, [](LinuxWindow& w) -> Result<bool> { return gtk_window_is_maximized(gw(w)) != 0; });
}
Result<double> scale_factor(const Window& win) {
    if (auto s = fast_snapshot(win)) return s->scale;
    return query<double>(win, [](LinuxWindow& w) -> Result<double> { return window_scale(w); });
}
Result<PhysicalSize> inner_size(const Window& win) {
    if (auto s = fast_snapshot(win)) return s->size;
    return query<PhysicalSize>(win, [](LinuxWindow& w) -> Result<PhysicalSize> {
        int width, height;
        gtk_window_get_size(gw(w), &width, &height);
        double s = window_scale(w);
        return PhysicalSize{static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
    });
}
Result<PhysicalPosition> outer_position(const Window& win) {
    if (auto s = fast_snapshot(win)) return s->position;
    return query<PhysicalPosition>(win, [](LinuxWindow& w) -> Result<PhysicalPosition> {
        int x, y;
        gtk_window_get_position(gw(w), &x, &y);
        double s = window_scale(w);
        return PhysicalPosition{static_cast<std::int32_t>(x * s), static_cast<std::int32_t>(y * s)};
    });
}
// An error means the window is gone; a success holding an empty optional means that there is no
// monitor.
Result<std::optional<MonitorGeometry>> current_monitor(const Window& win) {
    if (auto s = fast_snapshot(win)) return s->monitor;
    return query<std::optional<MonitorGeometry>>(
        win, [](LinuxWindow& w) -> Result<std::optional<MonitorGeometry>> { return monitor_of(w); });
}
Result<std::optional<MonitorGeometry>> monitor_from_point(const Window& win, double x, double y) {
    // The snapshot serves only as proof that the window exists. Without it the query below runs,
    // which reports a missing window as an error.
    if (fast_snapshot(win))
        if (auto all = fast_monitors()) return monitor_in(*all, x, y);
    return query<std::optional<MonitorGeometry>>(
        win, [x, y](LinuxWindow&) -> Result<std::optional<MonitorGeometry>> { return monitor_at(x, y); });
}
Result<std::vector<MonitorGeometry>> available_monitors(const Window& win) {
    if (fast_snapshot(win))
        if (auto all = fast_monitors()) return *all;
    return query<std::vector<MonitorGeometry>>(
        win, [](LinuxWindow&) -> Result<std::vector<MonitorGeometry>> { return monitor_list(); });
}

Result<void> show(const Window& win) {
    return request(win, [](LinuxWindow& w) {
        // Showing a toplevel also realizes it, so its GDK window exists by the time apply_region
        // runs.
        gtk_widget_show_all(w.gtk);
        apply_region(w);
    });
}
Result<void> hide(const Window& win) {
    return request(win, [](LinuxWindow& w) { gtk_widget_hide(w.gtk); });
}
Result<void> minimize(const Window& win) {
    return request(win, [](LinuxWindow& w) { gtk_window_iconify(gw(w)); });
}
Result<void> unminimize(const Window& win) {
    return request(win, [](LinuxWindow& w) { gtk_window_deiconify(gw(w)); });
}
Result<void> maximize(const Window& win) {
    return request(win, [](LinuxWindow& w) { gtk_window_maximize(gw(w)); });
}
Result<void> unmaximize(const Window& win) {
    return request(win, [](LinuxWindow& w) { gtk_window_unmaximize(gw(w)); });
}
Result<void> set_focus(const Window& win) {
    return request(win, [](LinuxWindow& w) { gtk_window_present_with_time(gw(w), server_time(w)); });
}
Result<void> center(const Window& win) {
    return request(win, [](LinuxWindow& w) {
        // Without a monitor the window stays where it is and the request still succeeds.
        auto m = monitor_of(w);
        if (!m) return;
        int width, height;
        gtk_window_get_size(gw(w), &width, &height);
        double s = window_scale(w);
        // The work area is in physical pixels, so the width is scaled up to match and the result
        // scaled back for place_window. At scale 2, a work area of 3840 from 0 and a width of 800
        // give (3840 - 1600) / 2 / 2 = 560. A window wider than the area sticks out equally on
        // both sides.
        double x = (m->work_x + (static_cast<double>(m->work_width) - width * s) / 2) / s;
        double y = (m->work_y + (static_cast<double>(m->work_height) - height * s) / 2) / s;
        place_window(w, std::pair{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))}, std::nullopt);
    });
}
Result<void> set_size_logical(const Window& win, double width, double height) {
    // Clamped to what an X window can be before the conversion: lround of a size past the
    // integer range (1.8e19 is a valid number in a page's call) has no defined value.
    const auto pixels = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 32767.0))); };
    // Negative sizes have become 0 by now, and place_window raises 0 to 1.
    return request(win, [w = pixels(width), h = pixels(height)](LinuxWindow& lw) {
        place_window(lw, std::nullopt, std::pair{w, h});
    });
}
Result<void> set_always_on_top(const Window& win, bool on) {
    return request(win, [on](LinuxWindow& w) { gtk_window_set_keep_above(gw(w), on); });
}
Result<void> set_resizable(const Window& win, bool on) {
    return request(win, [on](LinuxWindow& w) {
        // Set before hold_size, which chooses by this flag between the declared limits and
        // freezing the current size.
        w.resizable = on;
        int width, height;
        gtk_window_get_size(gw(w), &width, &height);
        hold_size(w, width, height);
    });
}
Result<void> set_shadow(const Window& win, bool on) {
    // X windows have no system shadow; the setting is kept for the queries that read it.
    return request(win, [on](LinuxWindow& w) { w.shadow = on; });
}
Result<void> set_focusable(const Window& win, bool on) {
    return request(win, [on](LinuxWindow& w) {
        gtk_window_set_accept_focus(gw(w), on);
        gtk_window_set_focus_on_map(gw(w), on);
    });
}
Result<void> set_ignore_cursor_events(const Window& win, bool ignore) {
    return request(win, [ignore](LinuxWindow& w) {
        // Stored before apply_region is called, so that it finds the new value.
        w.ignore_cursor = ignore;
        apply_region(w);
    });
}
Result<void> request_close(const Window& win) {
    // Acts like the user's close button: the window gets a delete event, and a handler for it can
    // keep the window open.
    return request(win, [](LinuxWindow& w) { gtk_window_close(gw(w)); });
}
Result<void> start_dragging(const Window& win) {
    return request(win, [](LinuxWindow& w) {
        // From the press that began it: managers check the time and place of the grab.
        if (w.last_press.time != 0) {
            gtk_window_begin_move_drag(gw(w), w.last_press.button, w.last_press.x_root, w.last_press.y_root,
                                       w.last_press.time);
            return;
        }
        // No press is recorded, so the drag starts as if the primary button were pressed at the
        // pointer's present position, with a fresh server time.
        GdkDisplay* d = gtk_widget_get_display(w.gtk);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(gw(w), 1, x, y, server_time(w));
    });
}
Result<void> set_icon(const Window& win, const Icon& icon) {
    // The product is computed in size_t, since 65536 by 65536 would wrap to 0 in 32 bits. Longer
    // data passes, as only the needed bytes are used.
    if (!icon.rgba || icon.width == 0 || icon.height == 0 ||
        icon.size < static_cast<std::size_t>(icon.width) * icon.height * 4)
        return err("invalid icon: the image data does not match its size");
    return request(win, [icon](LinuxWindow& w) {
        // g_bytes_new copies the pixels, so the icon does not depend on the caller's buffer after
        // this.
        GBytes* bytes = g_bytes_new(icon.rgba, static_cast<std::size_t>(icon.width) * icon.height * 4);
        // Four bytes a pixel with alpha, and a row stride of width * 4: the rows must be packed
        // without padding.
        GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                  static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height),
                                                  static_cast<int>(icon.width * 4));
        gtk_window_set_icon(gw(w), pb);
        // The window keeps its own reference to the pixbuf and the pixbuf one to the bytes, so
        // both local references can go.
        g_object_unref(pb);
        g_bytes_unref(bytes);
    });
}

// Finds the window by its X id rather than by a Window. Nothing is sent to the X server, and a
// later value for the same attribute replaces the earlier one.
OsResult<void> set_window_attribute(std::uint64_t hwnd, std::uint32_t attribute, std::uint32_t value) {
    return query_on_main([=]() -> OsResult<void> {
        LinuxWindow* w = find_window_by_xid(hwnd);
        if (!w) return Err<std::uint32_t>{1400};
        // X windows have square corners and no system border already; the values
        // are kept so that the window's state can be read back.
        w->attributes[attribute] = value;
        return {};
    });
}

}  // namespace zelvon::platform

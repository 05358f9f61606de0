// The global-shortcut facility on X11: values of the shared text rule registered as
// passive key grabs on the root window (with the lock-key variants), presses and
// releases reported on the main thread.
#include "platform/linux/keymap.hpp"
#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <set>

#include "zelvon/platform/shortcut.hpp"

namespace zelvon::linux_desktop {
namespace {

unsigned x_mods(std::uint32_t m) {
    using namespace platform::mods;
    unsigned out = 0;
    if (m & Shift) out |= ShiftMask;
    if (m & Control) out |= ControlMask;
    if (m & Alt) out |= Mod1Mask;
    if (m & Super) out |= Mod4Mask;
    return out;
}

// Caps Lock, Num Lock and both: a grab must hold whatever state they are in.
const unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

struct Grab {
    platform::ShortcutValue value;
    KeyCode keycode = 0;
    bool down = false;
};
std::vector<Grab> g_grabs;

Display* gdk_xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

GdkFilterReturn on_xevent(GdkXEvent* xev, GdkEvent*, gpointer) {
    auto* e = static_cast<XEvent*>(xev);
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (e->xkey.window != DefaultRootWindow(e->xkey.display)) return GDK_FILTER_CONTINUE;
    LinuxApp* a = app();
    for (auto& g : g_grabs) {
        if (g.keycode != e->xkey.keycode) continue;
        platform::ShortcutState state;
        if (e->type == KeyPress) {
            if ((e->xkey.state & kRelevant) != x_mods(g.value.modifiers)) continue;
            g.down = true;
            state = platform::ShortcutState::Pressed;
        } else {
            // The modifiers may be let go first; the key's release ends the press.
            if (!g.down) continue;
            g.down = false;
            state = platform::ShortcutState::Released;
        }
        if (a && a->builder.on_shortcut) {
            platform::ShortcutValue v = g.value;
            a->builder.on_shortcut(platform::AppHandle{}, v, state);
        }
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

void ungrab(Display* d, KeyCode kc, unsigned mods) {
    for (unsigned lock : kLockVariants) XUngrabKey(d, kc, mods | lock, DefaultRootWindow(d));
}

}  // namespace

void install_shortcut_filter() {
    Display* d = gdk_xdisplay();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);
    gdk_window_add_filter(nullptr, on_xevent, nullptr);
}

void release_shortcuts() {
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || g_grabs.empty()) return;
    Display* d = gdk_xdisplay();
    for (auto& g : g_grabs) ungrab(d, g.keycode, x_mods(g.value.modifiers));
    g_grabs.clear();
    XFlush(d);
}

}  // namespace zelvon::linux_desktop

namespace zelvon::platform {
using namespace zelvon::linux_desktop;

bool shortcut_is_registered(AppHandle, const ShortcutValue& value) {
    return query_on_main([value] {
        return std::any_of(g_grabs.begin(), g_grabs.end(), [&](const Grab& g) { return g.value == value; });
    });
}

Result<void> register_shortcut(AppHandle, const ShortcutValue& value) {
    return query_on_main([value]() -> Result<void> {
        for (auto& g : g_grabs)
            if (g.value == value) return {};
        const auto keysyms = vk_keysyms(static_cast<int>(value.key));
        if (keysyms.empty()) return err("invalid shortcut value");
        GdkDisplay* gd = gdk_display_get_default();
        if (!gd) return err("no X display");
        Display* d = gdk_xdisplay();
        KeyCode kc = XKeysymToKeycode(d, keysyms.front());
        if (kc == 0) return err("The key " + value.key_name + " is not on this keyboard");
        unsigned mods = x_mods(value.modifiers);
        gdk_x11_display_error_trap_push(gd);
        for (unsigned lock : kLockVariants)
            XGrabKey(d, kc, mods | lock, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
        XSync(d, False);
        int code = gdk_x11_display_error_trap_pop(gd);
        if (code != 0) {
            gdk_x11_display_error_trap_push(gd);
            ungrab(d, kc, mods);
            XSync(d, False);
            gdk_x11_display_error_trap_pop_ignored(gd);
            if (code == BadAccess) return err("HotKey " + describe_shortcut(value) + " already registered");
            return err("Could not register " + describe_shortcut(value) + " (X error " + std::to_string(code) + ")");
        }
        g_grabs.push_back(Grab{value, kc, false});
        return {};
    });
}

Result<void> unregister_shortcut(AppHandle, const ShortcutValue& value) {
    return query_on_main([value]() -> Result<void> {
        auto it = std::find_if(g_grabs.begin(), g_grabs.end(), [&](const Grab& g) { return g.value == value; });
        if (it == g_grabs.end()) return err("HotKey " + describe_shortcut(value) + " is not registered");
        GdkDisplay* gd = gdk_display_get_default();
        Display* d = gdk_xdisplay();
        gdk_x11_display_error_trap_push(gd);
        ungrab(d, it->keycode, x_mods(value.modifiers));
        XSync(d, False);
        gdk_x11_display_error_trap_pop_ignored(gd);
        g_grabs.erase(it);
        return {};
    });
}

}  // namespace zelvon::platform

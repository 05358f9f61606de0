// The global-shortcut facility on X11: values of the shared text rule registered as
// passive key grabs on the root window (with the lock-key variants), presses and
// releases reported on the main thread.
//
// A letter, digit or punctuation key is the key at that place on a US keyboard, found by the
// keymap's key names, so the shortcut stays on the key the user pressed when recording it,
// whatever the layout and its group. Other keys are found by their symbol. The lock keys'
// modifiers are read from the keymap, and every grab is made again when the keymap changes.
#include "platform/linux/keymap.hpp"
#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

#include "zelvon/platform/shortcut.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {
namespace {

// Where a value sits on the keyboard as it is now: its keycode, its modifier bits, and the
// states of the lock keys a grab must hold in.
struct Placement {
    KeyCode keycode = 0;
    unsigned mods = 0;
    unsigned relevant = 0;  // the bits a press is compared on
    std::vector<unsigned> locks;
    bool operator==(const Placement&) const = default;
};

Placement place(Display* d, const platform::ShortcutValue& value) {
    using namespace platform::mods;
    KeymapView keymap(d);
    Placement p;
    const int vk = static_cast<int>(value.key);
    p.keycode = static_cast<KeyCode>(keymap.positional(vk));
    const auto keysyms = vk_keysyms(vk);
    for (unsigned long sym : keysyms) {
        if (p.keycode) break;
        p.keycode = static_cast<KeyCode>(keymap.any_level(sym));
        if (!p.keycode) p.keycode = XKeysymToKeycode(d, sym);
    }
    auto bound = [&](unsigned long sym, unsigned usual) {
        const unsigned m = keymap.modifier_of(sym) & ~(ShiftMask | LockMask | ControlMask);
        return m ? m : usual;
    };
    const unsigned alt = bound(XK_Alt_L, Mod1Mask);
    const unsigned super = bound(XK_Super_L, Mod4Mask);
    if (value.modifiers & Shift) p.mods |= ShiftMask;
    if (value.modifiers & Control) p.mods |= ControlMask;
    if (value.modifiers & Alt) p.mods |= alt;
    if (value.modifiers & Super) p.mods |= super;
    p.relevant = ShiftMask | ControlMask | alt | super;
    // Caps Lock, Num Lock and Scroll Lock, on or off in any combination.
    std::vector<unsigned> lock_bits;
    for (unsigned bit : {unsigned(LockMask), keymap.modifier_of(XK_Num_Lock), keymap.modifier_of(XK_Scroll_Lock)}) {
        bit &= ~p.relevant;
        for (unsigned b = 1; b <= Mod5Mask; b <<= 1)
            if ((bit & b) && std::find(lock_bits.begin(), lock_bits.end(), b) == lock_bits.end()) lock_bits.push_back(b);
    }
    for (unsigned subset = 0; subset < (1u << lock_bits.size()); ++subset) {
        unsigned m = 0;
        for (std::size_t i = 0; i < lock_bits.size(); ++i)
            if (subset & (1u << i)) m |= lock_bits[i];
        p.locks.push_back(m);
    }
    return p;
}

struct Grab {
    platform::ShortcutValue value;
    Placement at;
    bool down = false;
};
std::vector<Grab> g_grabs;
int g_xkb_event = -1;
bool g_regrab_pending = false;

Display* gdk_xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void ungrab(Display* d, const Placement& at) {
    for (unsigned lock : at.locks) XUngrabKey(d, at.keycode, at.mods | lock, DefaultRootWindow(d));
}

// Grabs every lock variant; on a refusal none stays. Answers the X error code (0: none).
int grab(Display* d, const Placement& at) {
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    for (unsigned lock : at.locks)
        XGrabKey(d, at.keycode, at.mods | lock, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    const int code = gdk_x11_display_error_trap_pop(gd);
    if (code != 0) {
        gdk_x11_display_error_trap_push(gd);
        ungrab(d, at);
        XSync(d, False);
        gdk_x11_display_error_trap_pop_ignored(gd);
    }
    return code;
}

// After a change of the keymap (another layout, keycodes or modifier bits): each shortcut is
// grabbed where it sits now. One that cannot be grabbed there keeps no grab until the next change.
gboolean regrab(gpointer) {
    g_regrab_pending = false;
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd) return G_SOURCE_REMOVE;
    Display* d = gdk_xdisplay();
    for (auto& g : g_grabs) {
        const Placement now = place(d, g.value);
        if (now == g.at) continue;
        if (g.at.keycode) {
            gdk_x11_display_error_trap_push(gd);
            ungrab(d, g.at);
            XSync(d, False);
            gdk_x11_display_error_trap_pop_ignored(gd);
        }
        g.down = false;
        g.at = now;
        if (!now.keycode || grab(d, now) != 0) {
            platform::log_line("The shortcut " + describe_shortcut(g.value) +
                               " could not be grabbed again after the keyboard changed");
            g.at.keycode = 0;
        }
    }
    return G_SOURCE_REMOVE;
}

bool keymap_changed(const XEvent* e) {
    if (e->type == MappingNotify) return e->xmapping.request != MappingPointer;
    if (g_xkb_event < 0 || e->type != g_xkb_event) return false;
    const int kind = reinterpret_cast<const XkbAnyEvent*>(e)->xkb_type;
    return kind == XkbNewKeyboardNotify || kind == XkbMapNotify;
}

GdkFilterReturn on_xevent(GdkXEvent* xev, GdkEvent*, gpointer) {
    auto* e = static_cast<XEvent*>(xev);
    if (keymap_changed(e)) {
        // A new layout comes as a burst of notices: one pass after them.
        if (!g_grabs.empty() && !g_regrab_pending) {
            g_regrab_pending = true;
            g_idle_add(regrab, nullptr);
        }
        return GDK_FILTER_CONTINUE;  // GDK renews its own keymap from them
    }
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (e->xkey.window != DefaultRootWindow(e->xkey.display)) return GDK_FILTER_CONTINUE;
    LinuxApp* a = app();
    for (auto& g : g_grabs) {
        if (!g.at.keycode || g.at.keycode != e->xkey.keycode) continue;
        platform::ShortcutState state;
        if (e->type == KeyPress) {
            if ((e->xkey.state & g.at.relevant) != g.at.mods) continue;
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

}  // namespace

void install_shortcut_filter() {
    Display* d = gdk_xdisplay();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(d, &opcode, &g_xkb_event, &error, &major, &minor)) {
        const unsigned long kinds = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(d, XkbUseCoreKbd, kinds, kinds);  // adds to what GDK selected
    } else {
        g_xkb_event = -1;
    }
    gdk_window_add_filter(nullptr, on_xevent, nullptr);
}

void release_shortcuts() {
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || g_grabs.empty()) return;
    Display* d = gdk_xdisplay();
    for (auto& g : g_grabs)
        if (g.at.keycode) ungrab(d, g.at);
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
        if (vk_keysyms(static_cast<int>(value.key)).empty()) return err("invalid shortcut value");
        GdkDisplay* gd = gdk_display_get_default();
        if (!gd) return err("no X display");
        Display* d = gdk_xdisplay();
        const Placement at = place(d, value);
        if (at.keycode == 0) return err("The key " + value.key_name + " is not on this keyboard");
        if (int code = grab(d, at); code != 0) {
            if (code == BadAccess) return err("HotKey " + describe_shortcut(value) + " already registered");
            return err("Could not register " + describe_shortcut(value) + " (X error " + std::to_string(code) + ")");
        }
        g_grabs.push_back(Grab{value, at, false});
        return {};
    });
}

Result<void> unregister_shortcut(AppHandle, const ShortcutValue& value) {
    return query_on_main([value]() -> Result<void> {
        auto it = std::find_if(g_grabs.begin(), g_grabs.end(), [&](const Grab& g) { return g.value == value; });
        if (it == g_grabs.end()) return err("HotKey " + describe_shortcut(value) + " is not registered");
        GdkDisplay* gd = gdk_display_get_default();
        Display* d = gdk_xdisplay();
        if (it->at.keycode) {
            gdk_x11_display_error_trap_push(gd);
            ungrab(d, it->at);
            XSync(d, False);
            gdk_x11_display_error_trap_pop_ignored(gd);
        }
        g_grabs.erase(it);
        return {};
    });
}

}  // namespace zelvon::platform

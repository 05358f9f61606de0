// The global-shortcut facility on X11: texts parsed into a modifier set and one key,
// registered as passive key grabs on the root window (with the lock-key variants),
// presses and releases reported on the main thread.
#include "platform/linux/keymap.hpp"
#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "zelvon/platform/shortcut.hpp"

namespace zelvon::linux_desktop {
namespace {

struct KeyDef {
    std::string name;  // canonical
    unsigned long keysym;
    std::vector<const char*> aliases;
};

const std::vector<KeyDef>& key_table() {
    static const std::vector<KeyDef> table = [] {
        std::vector<KeyDef> t;
        for (char c = 'A'; c <= 'Z'; ++c) t.push_back({std::string("Key") + c, static_cast<unsigned long>(XK_a + (c - 'A')), {}});
        for (char c = '0'; c <= '9'; ++c) t.push_back({std::string("Digit") + c, static_cast<unsigned long>(XK_0 + (c - '0')), {}});
        for (int f = 1; f <= 24; ++f) t.push_back({"F" + std::to_string(f), static_cast<unsigned long>(XK_F1 + (f - 1)), {}});
        for (int n = 0; n <= 9; ++n) t.push_back({"Numpad" + std::to_string(n), static_cast<unsigned long>(XK_KP_0 + n), {}});
        std::vector<KeyDef> rest = {
            {"Space", XK_space, {}}, {"Enter", XK_Return, {"Return"}}, {"Tab", XK_Tab, {}},
            {"Escape", XK_Escape, {"Esc"}}, {"Backspace", XK_BackSpace, {}}, {"Delete", XK_Delete, {"Del"}},
            {"Insert", XK_Insert, {}}, {"Home", XK_Home, {}}, {"End", XK_End, {}},
            {"PageUp", XK_Prior, {}}, {"PageDown", XK_Next, {}},
            {"ArrowUp", XK_Up, {"Up"}}, {"ArrowDown", XK_Down, {"Down"}},
            {"ArrowLeft", XK_Left, {"Left"}}, {"ArrowRight", XK_Right, {"Right"}},
            {"Comma", XK_comma, {","}}, {"Period", XK_period, {"."}}, {"Slash", XK_slash, {"/"}},
            {"Semicolon", XK_semicolon, {";"}}, {"Quote", XK_apostrophe, {"'"}},
            {"BracketLeft", XK_bracketleft, {"["}}, {"BracketRight", XK_bracketright, {"]"}},
            {"Backslash", XK_backslash, {"\\"}}, {"Backquote", XK_grave, {"`"}},
            {"Minus", XK_minus, {"-"}}, {"Equal", XK_equal, {"="}},
            {"NumpadAdd", XK_KP_Add, {}}, {"NumpadSubtract", XK_KP_Subtract, {}},
            {"NumpadMultiply", XK_KP_Multiply, {}}, {"NumpadDivide", XK_KP_Divide, {}},
            {"NumpadDecimal", XK_KP_Decimal, {}}, {"NumpadEnter", XK_KP_Enter, {}},
            {"PrintScreen", XK_Print, {}}, {"ScrollLock", XK_Scroll_Lock, {}}, {"Pause", XK_Pause, {}},
            {"CapsLock", XK_Caps_Lock, {}}, {"NumLock", XK_Num_Lock, {}},
            {"AudioVolumeMute", XF86XK_AudioMute, {}}, {"AudioVolumeDown", XF86XK_AudioLowerVolume, {}},
            {"AudioVolumeUp", XF86XK_AudioRaiseVolume, {}}, {"MediaPlayPause", XF86XK_AudioPlay, {}},
            {"MediaStop", XF86XK_AudioStop, {}}, {"MediaTrackNext", XF86XK_AudioNext, {}},
            {"MediaTrackPrevious", XF86XK_AudioPrev, {}},
        };
        t.insert(t.end(), rest.begin(), rest.end());
        return t;
    }();
    return table;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::uint32_t> modifier_of(std::string_view tok) {
    using namespace platform::mods;
    for (auto n : {"CommandOrControl", "CmdOrCtrl", "CommandOrCtrl", "CmdOrControl", "Control", "Ctrl"})
        if (iequals(tok, n)) return Control;
    if (iequals(tok, "Shift")) return Shift;
    for (auto n : {"Alt", "Option"})
        if (iequals(tok, n)) return Alt;
    for (auto n : {"Super", "Meta", "Command", "Cmd", "Win", "Windows"})
        if (iequals(tok, n)) return Super;
    return std::nullopt;
}

std::optional<std::size_t> key_of(std::string_view tok) {
    const auto& t = key_table();
    for (std::size_t i = 0; i < t.size(); ++i) {
        std::string_view name = t[i].name;
        if (iequals(tok, name)) return i;
        for (const char* a : t[i].aliases)
            if (iequals(tok, a)) return i;
        // "D" for "KeyD", "5" for "Digit5".
        if (name.starts_with("Key") && iequals(tok, name.substr(3))) return i;
        if (name.starts_with("Digit") && iequals(tok, name.substr(5))) return i;
    }
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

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

std::string describe(const platform::ShortcutValue& v) {
    using namespace platform::mods;
    std::string s;
    if (v.modifiers & Control) s += "Control+";
    if (v.modifiers & Super) s += "Super+";
    if (v.modifiers & Alt) s += "Alt+";
    if (v.modifiers & Shift) s += "Shift+";
    return s + v.key_name;
}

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

Result<ShortcutValue> parse_shortcut(std::string_view text) {
    ShortcutValue v;
    bool have_key = false;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = text.find('+', start);
        std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        std::string_view tok = trim(raw);
        if (tok.empty())
            return err("Unexpected empty token while parsing shortcut \"" + std::string(text) + "\"");
        if (have_key)
            return err("Unexpected token \"" + std::string(tok) + "\" after the key of shortcut \"" +
                       std::string(text) + "\": a shortcut ends with exactly one key");
        if (auto m = modifier_of(tok)) {
            v.modifiers |= *m;
        } else if (auto k = key_of(tok)) {
            v.key = static_cast<std::uint32_t>(*k + 1);
            v.key_name = key_table()[*k].name;
            have_key = true;
        } else {
            return err("Couldn't recognize \"" + std::string(tok) + "\" as a valid key in shortcut \"" +
                       std::string(text) + "\"");
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!have_key) return err("Shortcut \"" + std::string(text) + "\" has no key");
    return v;
}

bool shortcut_is_registered(AppHandle, const ShortcutValue& value) {
    return query_on_main([value] {
        return std::any_of(g_grabs.begin(), g_grabs.end(), [&](const Grab& g) { return g.value == value; });
    });
}

Result<void> register_shortcut(AppHandle, const ShortcutValue& value) {
    return query_on_main([value]() -> Result<void> {
        for (auto& g : g_grabs)
            if (g.value == value) return {};
        if (value.key == 0 || value.key > key_table().size()) return err("invalid shortcut value");
        GdkDisplay* gd = gdk_display_get_default();
        if (!gd) return err("no X display");
        Display* d = gdk_xdisplay();
        KeyCode kc = XKeysymToKeycode(d, key_table()[value.key - 1].keysym);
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
            if (code == BadAccess) return err("HotKey " + describe(value) + " already registered");
            return err("Could not register " + describe(value) + " (X error " + std::to_string(code) + ")");
        }
        g_grabs.push_back(Grab{value, kc, false});
        return {};
    });
}

Result<void> unregister_shortcut(AppHandle, const ShortcutValue& value) {
    return query_on_main([value]() -> Result<void> {
        auto it = std::find_if(g_grabs.begin(), g_grabs.end(), [&](const Grab& g) { return g.value == value; });
        if (it == g_grabs.end()) return err("HotKey " + describe(value) + " is not registered");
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

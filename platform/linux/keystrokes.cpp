// The keystroke simulator on XTest, with a connection of its own.
//
// A key the keyboard map lacks (a character outside the layout) is given a spare keycode for
// the moment it is typed: the global keymap, which every client sees, is changed back as soon
// as the key is up. Each borrowed keycode is noted on the root window first, so that a copy
// that died while it held one has it given back by the next start.
//
// The volume-mute key is carried out by the sound server (sound_mute.cpp).
//
// A letter, digit or punctuation key sent by its virtual key is the key whose first level is
// that character in some group of the layout, else the key at its place on a US keyboard:
// programs take Ctrl with such a key for their shortcut on every layout, while a borrowed
// keycode, which sits at no place, is not taken by all of them. Where no group has the
// character (a layout without Latin letters), that key is lent a further group holding it
// while it is down, since toolkits match their shortcuts by a symbol somewhere on the key.
//
// Ctrl+V is the paste gesture the callers send. Terminals on X11 take another: most take
// Ctrl+Shift+V, the classic ones Shift+Insert of the primary selection; a click of V with
// Control held goes to a terminal as the gesture it takes.
#include "platform/linux/keymap.hpp"
#include "platform/linux/linux_app.hpp"
#include "platform/linux/sound_mute.hpp"

#include <gtk/gtk.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>

#include "zelvon/platform/keystrokes.hpp"

namespace zelvon::linux_desktop {
namespace {

constexpr const char* kBorrowedProperty = "_ZELVON_BORROWED_KEYCODES";
// How long a borrowed keycode keeps its key after the key is up: the target looks the key up
// when it reads the event, which may be a moment after the server delivered it.
constexpr std::chrono::milliseconds kBorrowSettle{50};
constexpr const char* kKeyboardTaken =
    "simulating input failed: (another program holds the keyboard; the keys would reach it instead)";

// The property holds (keycode, keysym) pairs.
std::vector<long> borrowed_list(Display* d) {
    std::vector<long> out;
    Atom prop = XInternAtom(d, kBorrowedProperty, False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1024, False, XA_INTEGER, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
    if (data) XFree(data);
    return out;
}

void store_borrowed(Display* d, const std::vector<long>& list) {
    Atom prop = XInternAtom(d, kBorrowedProperty, False);
    if (list.empty()) {
        XDeleteProperty(d, DefaultRootWindow(d), prop);
    } else {
        XChangeProperty(d, DefaultRootWindow(d), prop, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    }
}

// Gives the keycode its empty mapping back, if it still holds what was borrowed for it.
void give_back(Display* d, KeyCode kc, KeySym sym) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(d, kc, 1, &per);
    bool ours = syms && per > 0 && syms[0] == sym;
    if (syms) XFree(syms);
    if (ours) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(d, kc, 1, &none, 1);
    }
}

// The window with the keyboard focus as the window manager reports it, by its class.
std::pair<std::string, std::string> active_window_class(Display* d) {
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window w = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1)
        w = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    if (!w) {
        int revert = 0;
        XGetInputFocus(d, &w, &revert);
    }
    if (!w || w == PointerRoot) return {};
    XErrorTrap trap(d);
    XClassHint hint{};
    std::pair<std::string, std::string> out;
    if (XGetClassHint(d, w, &hint)) {
        out = {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    trap.finish();
    return out;
}

// The primary selection takes what the clipboard holds, for the terminals that paste it.
void clipboard_to_primary() {
    query_on_main([] {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        if (text) gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), text, -1);
        g_free(text);
        return 0;
    });
}

}  // namespace

TerminalPaste terminal_paste_for(std::string_view res_name, std::string_view res_class) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    static const std::vector<std::string_view> primary = {"xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode",
                                                          "aterm", "eterm", "mlterm"};
    static const std::vector<std::string_view> clipboard = {
        "lxterminal", "gnome-terminal", "gnome-terminal-server", "xfce4-terminal", "mate-terminal", "konsole",
        "yakuake", "terminator", "tilix", "kitty", "alacritty", "terminology", "qterminal", "sakura", "guake",
        "tilda", "roxterm", "wezterm", "org.wezfurlong.wezterm", "foot", "termite", "kgx", "st", "st-256color",
        "ptyxis", "deepin-terminal", "cool-retro-term", "io.elementary.terminal", "tabby", "hyper", "lxqt-terminal"};
    for (const std::string& n : {lower(res_class), lower(res_name)}) {
        if (n.empty()) continue;
        if (std::find(primary.begin(), primary.end(), n) != primary.end()) return TerminalPaste::ShiftInsert;
        if (std::find(clipboard.begin(), clipboard.end(), n) != clipboard.end()) return TerminalPaste::CtrlShiftV;
    }
    return TerminalPaste::NotTerminal;
}

void restore_borrowed_keys() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XGrabServer(d);
    auto list = borrowed_list(d);
    for (std::size_t i = 0; i + 1 < list.size(); i += 2)
        give_back(d, static_cast<KeyCode>(list[i]), static_cast<KeySym>(list[i + 1]));
    if (!list.empty()) store_borrowed(d, {});
    XUngrabServer(d);
    XCloseDisplay(d);
}

}  // namespace zelvon::linux_desktop

namespace zelvon::platform {
using namespace zelvon::linux_desktop;

struct KeystrokeSimulator::Impl {
    Display* d = nullptr;
    std::vector<KeyCode> held;
    KeyCode borrowed = 0;  // a spare keycode lent to a key the map lacks, while that key is down
    KeySym borrowed_sym = NoSymbol;

    ~Impl() {
        if (!d) return;
        for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
        XSync(d, False);
        give_back_borrowed();
        give_back_group();
        XCloseDisplay(d);
    }

    KeyCode find_spare() {
        int lo = 0, hi = 0, per = 0;
        XDisplayKeycodes(d, &lo, &hi);
        KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
        if (!map) return 0;
        KeyCode spare = 0;
        for (int kc = hi; kc >= lo && !spare; --kc) {
            bool empty = true;
            for (int j = 0; j < per; ++j)
                if (map[(kc - lo) * per + j] != NoSymbol) empty = false;
            if (empty) spare = static_cast<KeyCode>(kc);
        }
        XFree(map);
        return spare;
    }

    // Lends a spare keycode to `sym`; noted on the root window before the keymap changes.
    KeyCode borrow(KeySym sym) {
        give_back_borrowed();
        XGrabServer(d);
        KeyCode s = find_spare();
        if (s) {
            auto list = borrowed_list(d);
            list.push_back(s);
            list.push_back(static_cast<long>(sym));
            store_borrowed(d, list);
            KeySym both[2] = {sym, sym};
            XChangeKeyboardMapping(d, s, 2, both, 1);
            borrowed = s;
            borrowed_sym = sym;
        }
        XUngrabServer(d);
        XSync(d, False);
        return s;
    }

    void give_back_borrowed() {
        if (!borrowed) return;
        XSync(d, False);
        std::this_thread::sleep_for(kBorrowSettle);
        XGrabServer(d);
        give_back(d, borrowed, borrowed_sym);
        auto list = borrowed_list(d);
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            if (list[i] == borrowed && list[i + 1] == static_cast<long>(borrowed_sym)) {
                list.erase(list.begin() + static_cast<long>(i), list.begin() + static_cast<long>(i) + 2);
                break;
            }
        }
        store_borrowed(d, list);
        XUngrabServer(d);
        XSync(d, False);
        borrowed = 0;
        borrowed_sym = NoSymbol;
    }

    // The keycode typing `sym`, and whether Shift must be held for it.
    std::pair<KeyCode, bool> keycode_for(KeySym sym) {
        KeyCode kc = XKeysymToKeycode(d, sym);
        if (kc) {
            bool shifted = keysym_at(kc, 0) != sym && keysym_at(kc, 1) == sym;
            return {kc, shifted};
        }
        return {borrow(sym), false};
    }

    KeySym keysym_at(KeyCode kc, int index) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(d, kc, 1, &per);
        KeySym out = (syms && index < per) ? syms[index] : NoSymbol;
        if (syms) XFree(syms);
        return out;
    }

    // The key a letter, digit or punctuation key is sent by, and whether it lacks the character
    // in every group; 0 for other keys, or when the keymap has neither that character on a
    // first level nor a key at its place.
    std::pair<KeyCode, bool> latin_key(int vk) {
        if (us_key_name(vk).empty()) return {0, false};
        const auto syms = vk_keysyms(vk);
        if (syms.empty()) return {0, false};
        KeymapView keymap(d);
        if (unsigned kc = keymap.first_level(syms.front())) return {static_cast<KeyCode>(kc), false};
        return {static_cast<KeyCode>(keymap.positional(vk)), true};
    }

    // The key lent a group, with what it had before.
    struct LentGroup {
        KeyCode kc = 0;
        int groups = 0;
        int types[XkbNumKbdGroups] = {};
        int width = 0;
        std::vector<KeySym> syms;
    } lent;

    // Sets the key's groups to `groups` of the given types and symbols (`width` per group).
    bool set_groups(KeyCode kc, int groups, const int* types, int width, const std::vector<KeySym>& syms) {
        XkbDescPtr xkb = XkbGetMap(d, XkbAllMapComponentsMask, XkbUseCoreKbd);
        if (!xkb) return false;
        XkbMapChangesRec changes{};
        int wanted[XkbNumKbdGroups] = {};
        std::copy(types, types + groups, wanted);
        bool ok = XkbChangeTypesOfKey(xkb, kc, groups, (1u << groups) - 1, wanted, &changes) == Success;
        if (ok) {
            const int now_width = XkbKeyGroupsWidth(xkb, kc);
            for (int g = 0; g < groups; ++g)
                for (int l = 0; l < now_width; ++l) {
                    const std::size_t at = static_cast<std::size_t>(g * width + l);
                    XkbKeySymsPtr(xkb, kc)[g * now_width + l] = l < width && at < syms.size() ? syms[at] : NoSymbol;
                }
            changes.changed |= XkbKeySymsMask;
            changes.first_key_sym = kc;
            changes.num_key_syms = 1;
            ok = XkbChangeMap(d, xkb, &changes);
            XSync(d, False);
        }
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
        return ok;
    }

    // Adds a group to the key whose first level is `lower` (its capital on the second).
    void lend_group(KeyCode kc, KeySym lower) {
        give_back_group();
        XkbDescPtr xkb = XkbGetMap(d, XkbAllMapComponentsMask, XkbUseCoreKbd);
        if (!xkb) return;
        LentGroup before;
        before.kc = kc;
        before.groups = XkbKeyNumGroups(xkb, kc);
        before.width = XkbKeyGroupsWidth(xkb, kc);
        for (int g = 0; g < before.groups; ++g) before.types[g] = xkb->map->key_sym_map[kc].kt_index[g];
        before.syms.assign(XkbKeySymsPtr(xkb, kc), XkbKeySymsPtr(xkb, kc) + XkbKeyNumSyms(xkb, kc));
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
        if (before.groups < 1 || before.groups >= XkbNumKbdGroups) return;
        int types[XkbNumKbdGroups] = {};
        std::copy(before.types, before.types + before.groups, types);
        types[before.groups] = XkbAlphabeticIndex;
        const int width = std::max(before.width, 2);
        std::vector<KeySym> syms(static_cast<std::size_t>(width * (before.groups + 1)), NoSymbol);
        for (int g = 0; g < before.groups; ++g)
            for (int l = 0; l < before.width; ++l)
                syms[static_cast<std::size_t>(g * width + l)] = before.syms[static_cast<std::size_t>(g * before.width + l)];
        KeySym lo = NoSymbol, up = NoSymbol;
        XConvertCase(lower, &lo, &up);
        syms[static_cast<std::size_t>(before.groups * width)] = lo;
        syms[static_cast<std::size_t>(before.groups * width + 1)] = up;
        if (set_groups(kc, before.groups + 1, types, width, syms)) lent = std::move(before);
    }

    void give_back_group() {
        if (!lent.kc) return;
        XSync(d, False);
        std::this_thread::sleep_for(kBorrowSettle);
        set_groups(lent.kc, lent.groups, lent.types, lent.width, lent.syms);
        lent = LentGroup{};
    }

    // Whether another client holds the keyboard: the server hands it every key we send, so
    // nothing would reach the focused window. Grabbing on the focus window itself tells so
    // without moving the focus, which a grab elsewhere would do for the moment it lasts.
    bool keyboard_taken() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == None || focus == PointerRoot) focus = DefaultRootWindow(d);
        XErrorTrap trap(d);
        const int status = XGrabKeyboard(d, focus, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
        XSync(d, False);
        trap.finish();
        return status == AlreadyGrabbed || status == GrabFrozen;
    }

    bool holds_control() {
        for (KeySym s : {XK_Control_L, XK_Control_R})
            if (KeyCode kc = XKeysymToKeycode(d, s); kc && std::find(held.begin(), held.end(), kc) != held.end())
                return true;
        return false;
    }

    void press(KeyCode k) {
        XTestFakeKeyEvent(d, k, True, CurrentTime);
        if (std::find(held.begin(), held.end(), k) == held.end()) held.push_back(k);
    }
    void release(KeyCode k) {
        XTestFakeKeyEvent(d, k, False, CurrentTime);
        std::erase(held, k);
    }

    // Ctrl+V as the focused terminal takes it; false when the target is no terminal.
    bool terminal_paste() {
        auto [name, cls] = active_window_class(d);
        TerminalPaste gesture = terminal_paste_for(name, cls);
        if (gesture == TerminalPaste::NotTerminal) return false;
        KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
        auto [key, lacking] = gesture == TerminalPaste::ShiftInsert ? std::pair{XKeysymToKeycode(d, XK_Insert), false}
                                                                    : latin_key('V');
        if (!shift || !key) return false;
        if (gesture == TerminalPaste::ShiftInsert) clipboard_to_primary();
        if (lacking) lend_group(key, XK_v);
        press(shift);
        press(key);
        release(key);
        release(shift);
        give_back_group();
        return true;
    }
};

KeystrokeSimulator::KeystrokeSimulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeystrokeSimulator::KeystrokeSimulator(KeystrokeSimulator&&) noexcept = default;
KeystrokeSimulator& KeystrokeSimulator::operator=(KeystrokeSimulator&&) noexcept = default;
KeystrokeSimulator::~KeystrokeSimulator() = default;

Result<KeystrokeSimulator> KeystrokeSimulator::create() {
    auto impl = std::make_unique<Impl>();
    impl->d = XOpenDisplay(nullptr);
    if (!impl->d) return err("simulating input failed: (could not open the X display)");
    int ev, er, major, minor;
    if (!XTestQueryExtension(impl->d, &ev, &er, &major, &minor)) {
        XCloseDisplay(impl->d);
        impl->d = nullptr;
        return err("simulating input failed: (the X server has no XTEST extension)");
    }
    return KeystrokeSimulator(std::move(impl));
}

Result<void> KeystrokeSimulator::key(Key key, KeyDirection direction) {
    Display* d = impl_->d;
    if (direction != KeyDirection::Release && impl_->held.empty() && impl_->keyboard_taken())
        return err(kKeyboardTaken);
    // A server that refuses the events (its security policy, a bad request) answers with an
    // error, never with a count: the events are then not where the caller sent them.
    XErrorTrap trap(d);
    auto sent = [&]() -> Result<void> {
        XSync(d, False);
        if (trap.finish() != 0) return err(keystroke_error::NOT_ALL_SENT);
        return {};
    };
    const bool paste_v = direction == KeyDirection::Click &&
                         ((key.kind == Key::Kind::VirtualKey && key.code == 'V') ||
                          (key.kind == Key::Kind::Unicode && key.code == U'v'));
    if (paste_v && impl_->holds_control() && impl_->terminal_paste()) return sent();
    KeySym sym = NoSymbol;
    if (key.kind == Key::Kind::VirtualKey) {
        // The mute key mutes through the sound server: an X key event would reach only the
        // focused window, which seldom has anything to do with the sound.
        if (key.code == VK_VOLUME_MUTE) {
            if (direction != KeyDirection::Click) return {};
            if (auto r = press_sound_mute(); !r) return err("simulating input failed: (" + r.error() + ")");
            return {};
        }
        if (auto [kc, lacking] = impl_->latin_key(static_cast<int>(key.code)); kc) {
            if (lacking && direction != KeyDirection::Release)
                impl_->lend_group(kc, static_cast<KeySym>(vk_keysyms(static_cast<int>(key.code)).front()));
            if (direction != KeyDirection::Release) impl_->press(kc);
            if (direction != KeyDirection::Press) impl_->release(kc);
            auto outcome = sent();
            if (direction != KeyDirection::Press && impl_->lent.kc == kc) impl_->give_back_group();
            return outcome;
        }
        auto syms = vk_keysyms(static_cast<int>(key.code));
        if (syms.empty()) return err("you tried to simulate invalid input: (no X key for virtual key " + std::to_string(key.code) + ")");
        sym = static_cast<KeySym>(syms.front());
    } else {
        char32_t c = key.code;
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return err(keystroke_error::NO_KEY_FOR_CHARACTER);
        // Latin-1 keysyms are the characters themselves; the rest are Unicode keysyms.
        sym = (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF) ? static_cast<KeySym>(c) : 0x01000000 + c;
        if (c == '\n' || c == '\r') sym = XK_Return;
        if (c == '\t') sym = XK_Tab;
    }
    auto [kc, shifted] = impl_->keycode_for(sym);
    if (kc == 0)
        return err(keystroke_error::NO_SCAN_CODE);
    KeyCode shift = shifted ? XKeysymToKeycode(d, XK_Shift_L) : 0;
    if (shift) impl_->press(shift);
    if (direction != KeyDirection::Release) impl_->press(kc);
    if (direction != KeyDirection::Press) impl_->release(kc);
    if (shift) impl_->release(shift);
    auto outcome = sent();
    // A borrowed keycode goes back once its key is up.
    if (kc == impl_->borrowed && direction != KeyDirection::Press) impl_->give_back_borrowed();
    return outcome;
}

}  // namespace zelvon::platform

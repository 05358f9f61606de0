// The keystroke simulator on XTest, with a connection of its own. A key the
// keyboard map lacks (a character, or the volume-mute key on a bare server) is given
// a spare keycode for the moment it is typed.
#include "platform/linux/keymap.hpp"
#include "platform/linux/linux_app.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include "zelvon/platform/keystrokes.hpp"

namespace zelvon::platform {
using namespace zelvon::linux_desktop;

struct KeystrokeSimulator::Impl {
    Display* d = nullptr;
    std::vector<KeyCode> held;
    KeyCode spare = 0;  // a keycode without keysyms, borrowed for unmapped keys
    ~Impl() {
        if (!d) return;
        for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
        XSync(d, False);
        if (spare) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(d, spare, 1, &none, 1);
            XSync(d, False);
        }
        XCloseDisplay(d);
    }

    KeyCode find_spare() {
        if (spare) return spare;
        int lo = 0, hi = 0, per = 0;
        XDisplayKeycodes(d, &lo, &hi);
        KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
        if (!map) return 0;
        for (int kc = hi; kc >= lo; --kc) {
            bool empty = true;
            for (int j = 0; j < per; ++j)
                if (map[(kc - lo) * per + j] != NoSymbol) empty = false;
            if (empty) {
                spare = static_cast<KeyCode>(kc);
                break;
            }
        }
        XFree(map);
        return spare;
    }

    // The keycode typing `sym`, and whether Shift must be held for it.
    std::pair<KeyCode, bool> keycode_for(KeySym sym) {
        KeyCode kc = XKeysymToKeycode(d, sym);
        if (kc) {
            bool shifted = XkbKeycodeToKeysymCompat(kc, 0) != sym && XkbKeycodeToKeysymCompat(kc, 1) == sym;
            return {kc, shifted};
        }
        KeyCode s = find_spare();
        if (!s) return {0, false};
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(d, s, 2, both, 1);
        XSync(d, False);
        return {s, false};
    }

    KeySym XkbKeycodeToKeysymCompat(KeyCode kc, int index) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(d, kc, 1, &per);
        KeySym out = (syms && index < per) ? syms[index] : NoSymbol;
        if (syms) XFree(syms);
        return out;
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
    KeySym sym = NoSymbol;
    if (key.kind == Key::Kind::VirtualKey) {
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
    auto& held = impl_->held;
    auto press = [&](KeyCode k) {
        XTestFakeKeyEvent(d, k, True, CurrentTime);
        if (std::find(held.begin(), held.end(), k) == held.end()) held.push_back(k);
    };
    auto release = [&](KeyCode k) {
        XTestFakeKeyEvent(d, k, False, CurrentTime);
        std::erase(held, k);
    };
    if (shift) press(shift);
    if (direction != KeyDirection::Release) press(kc);
    if (direction != KeyDirection::Press) release(kc);
    if (shift) release(shift);
    XSync(d, False);
    return {};
}

}  // namespace zelvon::platform

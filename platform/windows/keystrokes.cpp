// The keystroke simulator on SendInput. Characters are typed by the key that gives them in
// the keyboard layout of the foreground window's thread, so that a Control held around
// them makes the shortcut the application expects (a Unicode packet would not).
#include "zelvon/platform/keystrokes.hpp"

#include "platform/windows/sound_mute.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace zelvon::platform {
namespace {

struct Stroke {
    WORD vk = 0;
    WORD scan = 0;
    bool extended = false;
    bool operator==(const Stroke& o) const { return vk == o.vk; }
};

// Keys whose scan code carries the E0 prefix; the flag tells the system so where the layout's
// extended scan code is not reported.
bool extended_vk(WORD vk) {
    switch (vk) {
        case VK_RCONTROL: case VK_RMENU: case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END:
        case VK_PRIOR: case VK_NEXT: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
        case VK_NUMLOCK: case VK_DIVIDE: case VK_SNAPSHOT: case VK_LWIN: case VK_RWIN: case VK_APPS:
            return true;
        default:
            return vk >= VK_BROWSER_BACK && vk <= VK_LAUNCH_APP2;  // browser, volume, media, launch keys
    }
}

HKL foreground_layout() {
    DWORD thread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    return GetKeyboardLayout(thread);
}

INPUT key_input(const Stroke& s, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = s.vk;
    in.ki.wScan = s.scan;
    in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (s.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    return in;
}

Stroke virtual_key(WORD vk, HKL layout) {
    const UINT scan = MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC_EX, layout);
    const bool e0 = (scan & 0xFF00) == 0xE000 || (scan & 0xFF00) == 0xE100;
    return Stroke{vk, static_cast<WORD>(scan & 0xFF), e0 || extended_vk(vk)};
}

}  // namespace

struct KeystrokeSimulator::Impl {
    // Pressed and not yet released, in the order pressed.
    std::vector<Stroke> held;

    bool send(std::vector<INPUT>& inputs) {
        if (inputs.empty()) return true;
        const UINT n = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        return n == inputs.size();
    }
};

KeystrokeSimulator::KeystrokeSimulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeystrokeSimulator::KeystrokeSimulator(KeystrokeSimulator&&) noexcept = default;
KeystrokeSimulator& KeystrokeSimulator::operator=(KeystrokeSimulator&&) noexcept = default;

KeystrokeSimulator::~KeystrokeSimulator() {
    if (!impl_ || impl_->held.empty()) return;
    std::vector<INPUT> inputs;
    for (auto it = impl_->held.rbegin(); it != impl_->held.rend(); ++it) inputs.push_back(key_input(*it, true));
    impl_->send(inputs);
}

Result<KeystrokeSimulator> KeystrokeSimulator::create() { return KeystrokeSimulator(std::make_unique<Impl>()); }

Result<void> KeystrokeSimulator::key(Key key, KeyDirection direction) {
    const HKL layout = foreground_layout();
    Stroke stroke;
    std::vector<Stroke> modifiers;  // held around the key for a shifted character
    if (key.kind == Key::Kind::VirtualKey) {
        // The mute key sets the output endpoint's mute: a synthesised press only toggles it.
        if (key.code == VK_VOLUME_MUTE) {
            if (direction != KeyDirection::Click) return {};
            if (auto r = windows_desktop::press_sound_mute(); !r)
                return err("simulating input failed: (" + r.error() + ")");
            return {};
        }
        if (key.code == 0 || key.code > 0xFE)
            return err("you tried to simulate invalid input: (virtual key " + std::to_string(key.code) +
                       " is out of range)");
        stroke = virtual_key(static_cast<WORD>(key.code), layout);
    } else {
        if (key.code > 0xFFFF) return err(keystroke_error::NO_KEY_FOR_CHARACTER);
        const SHORT found = VkKeyScanExW(static_cast<WCHAR>(key.code), layout);
        if (found == -1 || (found & 0xFF) == 0xFF) return err(keystroke_error::NO_KEY_FOR_CHARACTER);
        const WORD vk = static_cast<WORD>(found & 0xFF);
        const UINT scan = MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout);
        if (scan == 0) return err(keystroke_error::NO_SCAN_CODE);
        if (scan > 0xFFFF) return err(keystroke_error::SCAN_CODE_TOO_WIDE);
        stroke = Stroke{vk, static_cast<WORD>(scan), extended_vk(vk)};
        const int shift = (found >> 8) & 0xFF;
        if (shift & 1) modifiers.push_back(virtual_key(VK_SHIFT, layout));
        if (shift & 2) modifiers.push_back(virtual_key(VK_CONTROL, layout));
        if (shift & 4) modifiers.push_back(virtual_key(VK_MENU, layout));
    }
    auto& held = impl_->held;
    // A modifier the caller already holds stays as it is.
    std::erase_if(modifiers, [&](const Stroke& m) { return std::find(held.begin(), held.end(), m) != held.end(); });
    std::vector<INPUT> inputs;
    for (const auto& m : modifiers) inputs.push_back(key_input(m, false));
    if (direction != KeyDirection::Release) inputs.push_back(key_input(stroke, false));
    if (direction != KeyDirection::Press) inputs.push_back(key_input(stroke, true));
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) inputs.push_back(key_input(*it, true));
    const bool all = impl_->send(inputs);
    if (direction == KeyDirection::Press && all && std::find(held.begin(), held.end(), stroke) == held.end())
        held.push_back(stroke);
    if (direction == KeyDirection::Release && all) std::erase(held, stroke);
    if (!all) return err(keystroke_error::NOT_ALL_SENT);
    return {};
}

}  // namespace zelvon::platform

// The global-shortcut facility on RegisterHotKey: values of the shared text rule registered
// for the main thread's message window. WM_HOTKEY reports the press, and again for each
// auto-repeat of the held key; the release is seen by watching the key on a short timer
// while it is held, since the system reports none. While the key cannot be read (the focus
// in an elevated window) the repeats stopping stand in for it.
//
// A letter, digit or punctuation key names its place on a US keyboard: it is registered as
// the virtual key that the scan code of that place gives in the foreground window's layout
// (the system matches hotkeys by virtual key), and registered again when that layout gives
// another one: when another window comes to the foreground, and when our own windows' input
// language changes. A switch inside another program's window that stays in the foreground
// tells us nothing; the next change of the foreground catches up with it.
#include "zelvon/platform/shortcut.hpp"

#include "platform/common/hotkey_hold.hpp"
#include "platform/common/hotkey_layout.hpp"
#include "platform/windows/win_app.hpp"

#include <algorithm>
#include <vector>

namespace zelvon::windows_desktop {
namespace {

constexpr UINT kReleaseCheckMs = 10;

struct Hotkey {
    platform::ShortcutValue value;
    UINT vk = 0;  // as registered
    int id = 0;
    bool down = false;
    platform::HotkeyHold hold;
};

// Main thread only.
std::vector<Hotkey> g_hotkeys;
int g_next_id = 1;  // application hotkey ids lie below 0xC000
UINT_PTR g_release_timer = 0;
bool g_installed = false;
platform::KeyRepeat g_repeat;  // the keyboard's, read at each press

UINT win_modifiers(std::uint32_t m) {
    using namespace platform::mods;
    // The auto-repeat is kept: it tells that the key is still held where its state cannot be read.
    UINT out = 0;
    if (m & Shift) out |= MOD_SHIFT;
    if (m & Control) out |= MOD_CONTROL;
    if (m & Alt) out |= MOD_ALT;
    if (m & Super) out |= MOD_WIN;
    return out;
}

HKL foreground_layout() {
    const HWND front = GetForegroundWindow();
    return GetKeyboardLayout(front ? GetWindowThreadProcessId(front, nullptr) : 0);
}

// What the layout gives at a scan code.
auto vk_at(HKL layout) {
    return [layout](unsigned scan) { return static_cast<unsigned>(MapVirtualKeyExW(scan, MAPVK_VSC_TO_VK, layout)); };
}

// Registers a hotkey for the message window; answers its id, 0 when refused (the error is
// GetLastError's).
int register_hotkey(std::uint32_t modifiers, UINT vk) {
    const int id = g_next_id;
    if (!RegisterHotKey(message_window(), id, win_modifiers(modifiers), vk)) return 0;
    g_next_id = g_next_id % 0xBFFF + 1;
    return id;
}

void report(const platform::ShortcutValue& value, platform::ShortcutState state) {
    const auto& handler = app_builder().on_shortcut;
    if (handler) handler(platform::AppHandle{}, value, state);
}

platform::KeyRepeat keyboard_repeat() {
    DWORD delay = 1, speed = 31;
    SystemParametersInfoW(SPI_GETKEYBOARDDELAY, 0, &delay, 0);
    SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &speed, 0);
    FILTERKEYS filter{};
    filter.cbSize = sizeof filter;
    const bool filter_on = SystemParametersInfoW(SPI_GETFILTERKEYS, sizeof filter, &filter, 0) &&
                           (filter.dwFlags & FKF_FILTERKEYSON);
    return platform::key_repeat_from_settings(delay, speed, filter_on, filter.iDelayMSec, filter.iRepeatMSec);
}

void check_releases() {
    bool any_down = false;
    // The handler may change the registrations: report from a copy.
    const auto snapshot = g_hotkeys;
    for (const auto& h : snapshot) {
        if (!h.down) continue;
        // Read between two looks at the focus, so that a move to an elevated window while
        // reading cannot pass for a release.
        const bool readable_before = platform::key_states_readable();
        const bool key_down = platform::key_down(static_cast<int>(h.vk));
        const bool readable = readable_before && platform::key_states_readable();
        if (!platform::hotkey_released(h.hold, key_down, readable, g_repeat, platform::now())) {
            any_down = true;
            continue;
        }
        auto it = std::find_if(g_hotkeys.begin(), g_hotkeys.end(), [&](const Hotkey& k) { return k.id == h.id; });
        if (it != g_hotkeys.end()) it->down = false;
        report(h.value, platform::ShortcutState::Released);
    }
    if (!any_down) KillTimer(message_window(), g_release_timer);
}

void follow_layout() {
    platform::follow_layout(g_hotkeys, vk_at(foreground_layout()), register_hotkey,
                            [](int id) { UnregisterHotKey(message_window(), id); });
}

void CALLBACK foreground_changed(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) { follow_layout(); }

void install() {
    if (g_installed) return;
    g_installed = true;
    g_release_timer = allocate_app_message();  // a timer id no other facility uses
    // Out of context: called on this (the main) thread from its message loop.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                         foreground_changed, 0, 0, WINEVENT_OUTOFCONTEXT);
    add_message_handler([](UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
        if (msg == WM_INPUTLANGCHANGE) {  // forwarded by our windows
            follow_layout();
            return false;
        }
        if (msg == WM_TIMER && wp == g_release_timer) {
            check_releases();
            result = 0;
            return true;
        }
        if (msg != WM_HOTKEY) return false;
        auto it = std::find_if(g_hotkeys.begin(), g_hotkeys.end(),
                               [&](const Hotkey& h) { return h.id == static_cast<int>(wp); });
        if (it == g_hotkeys.end()) return false;
        result = 0;
        if (it->down) {
            platform::note_hotkey_report(it->hold, platform::now(), true);  // an auto-repeat
            return true;
        }
        it->down = true;
        g_repeat = keyboard_repeat();
        platform::note_hotkey_report(it->hold, platform::now(), false);
        const platform::ShortcutValue value = it->value;
        SetTimer(message_window(), g_release_timer, kReleaseCheckMs, nullptr);
        report(value, platform::ShortcutState::Pressed);
        return true;
    });
    add_exit_cleanup([hook] {
        if (hook) UnhookWinEvent(hook);
        for (const auto& h : g_hotkeys) UnregisterHotKey(message_window(), h.id);
        g_hotkeys.clear();
    });
}

}  // namespace
}  // namespace zelvon::windows_desktop

namespace zelvon::platform {
using namespace zelvon::windows_desktop;

bool shortcut_is_registered(AppHandle, const ShortcutValue& value) {
    return query_on_main([value] {
        return std::any_of(g_hotkeys.begin(), g_hotkeys.end(), [&](const Hotkey& h) { return h.value == value; });
    });
}

Result<void> register_shortcut(AppHandle, const ShortcutValue& value) {
    return query_on_main([value]() -> Result<void> {
        for (const auto& h : g_hotkeys)
            if (h.value == value) return {};
        if (value.key == 0 || value.key > 0xFE) return err("invalid shortcut value");
        if (!message_window()) return err("the application is not running");
        install();
        const UINT vk = platform::placed_vk(value.key, vk_at(foreground_layout()));
        const int id = register_hotkey(value.modifiers, vk);
        if (!id) {
            const DWORD code = GetLastError();
            if (code == ERROR_HOTKEY_ALREADY_REGISTERED)
                return err("HotKey already registered: " + describe_shortcut(value));
            return err("Could not register " + describe_shortcut(value) + ": " + os_error_text(code));
        }
        g_hotkeys.push_back(Hotkey{value, vk, id, false, {}});
        return {};
    });
}

Result<void> unregister_shortcut(AppHandle, const ShortcutValue& value) {
    return query_on_main([value]() -> Result<void> {
        auto it = std::find_if(g_hotkeys.begin(), g_hotkeys.end(), [&](const Hotkey& h) { return h.value == value; });
        if (it == g_hotkeys.end()) return err("HotKey " + describe_shortcut(value) + " is not registered");
        if (!UnregisterHotKey(message_window(), it->id))
            return err("Could not unregister " + describe_shortcut(value) + ": " + os_error_text(GetLastError()));
        g_hotkeys.erase(it);
        return {};
    });
}

}  // namespace zelvon::platform

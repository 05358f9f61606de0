#include "shell/paste.hpp"

#include "zelvon/platform/keystrokes.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {
namespace {

bool modifier_held() {
    // The Windows keys do not change what Ctrl+V does, so they are not waited for.
    return platform::key_down(platform::VK_SHIFT) || platform::key_down(platform::VK_CONTROL) ||
           platform::key_down(platform::VK_MENU);
}

}  // namespace

Result<void> paste_into_target(std::optional<Handle> expected_target) {
    using platform::Key;
    using platform::KeyDirection;
    bool released = false;
    for (int attempt = 0; attempt < PASTE_MODIFIER_ATTEMPTS; ++attempt) {
        if (!modifier_held()) {
            released = true;
            break;
        }
        platform::sleep_for(PASTE_MODIFIER_RETRY);
    }
    // A modifier still down would turn Ctrl+V into another command.
    if (!released) return platform::err(ERR_MODIFIER_STILL_HELD);
    platform::sleep_for(PASTE_SETTLE);

    auto simulator = platform::KeystrokeSimulator::create();
    if (!simulator) return platform::err(simulator.error());

    platform::Hwnd foreground = platform::get_foreground_window();
    if (!expected_target || foreground == 0 || foreground != *expected_target)
        return platform::err(ERR_TARGET_CHANGED);
    // A window of higher integrity drops the keys while the system counts them as sent, and
    // its held keys read as up: nothing would arrive.
    if (!platform::key_states_readable()) return platform::err(ERR_TARGET_ELEVATED);

    const Key control = Key::vk(static_cast<std::uint32_t>(platform::VK_CONTROL));
    if (auto down = simulator->key(control, KeyDirection::Press); !down) return platform::err(down.error());
    // V by its virtual key: a layout without Latin letters has no character "v" to type.
    auto click = simulator->key(Key::vk(VK_V), KeyDirection::Click);
    auto up = simulator->key(control, KeyDirection::Release);  // also after a failed click
    if (!click) return platform::err(click.error());
    if (!up) return platform::err(up.error());
    return {};
    // Discarding the simulator releases whatever it still holds.
}

Result<void> auto_paste(const std::string& text, std::optional<Handle> expected_target) {
    if (text.empty()) return {};  // only the length counts: blanks are pasted
    return paste_into_target(expected_target);
}

}  // namespace zelvon::shell

#pragma once
// Hotkeys registered by a key's place. The system matches hotkeys by virtual key, and the same
// place gives another virtual key under another layout (the key at D's place is E under
// Dvorak), so a hotkey is registered as the virtual key its place gives in the layout the user
// types with, and registered again where a new layout moves it.
#include <vector>

namespace zelvon::platform {

// The set-1 scan code of the virtual key's place on a US keyboard: letters, digits and
// punctuation; 0 for the keys whose virtual key no layout changes.
unsigned us_scan_code(unsigned vk);

// The virtual key to register for `key` (a virtual key naming its US place): what the layout
// gives at that place (`vk_at(scan)`, 0 for nothing there), else `key` itself.
template <class VkAt>
unsigned placed_vk(unsigned key, VkAt vk_at) {
    const unsigned scan = us_scan_code(key);
    const unsigned vk = scan ? vk_at(scan) : 0;
    return vk ? vk : key;
}

// Moves each hotkey (fields `value.key`, `value.modifiers`, `vk`, `id`, `down`) whose place now
// gives another virtual key. The new key is registered (`register_key(modifiers, vk)` answers
// its id, 0 when refused) before the old one goes (`unregister_key(id)`), so a refusal (another
// program holds that combination) leaves the hotkey where it was; a held hotkey moves at the
// next change, once it is up.
template <class Hotkey, class VkAt, class Register, class Unregister>
void follow_layout(std::vector<Hotkey>& hotkeys, VkAt vk_at, Register register_key, Unregister unregister_key) {
    for (auto& h : hotkeys) {
        const unsigned vk = placed_vk(h.value.key, vk_at);
        if (vk == h.vk || h.down) continue;
        const int id = register_key(h.value.modifiers, vk);
        if (!id) continue;
        unregister_key(h.id);
        h.id = id;
        h.vk = vk;
    }
}

}  // namespace zelvon::platform

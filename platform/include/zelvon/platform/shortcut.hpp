#pragma once
// The global-shortcut facility: parses shortcut texts of modifiers and one key,
// registers them system-wide and reports presses and releases to the handler
// given to the builder.
#include <cstdint>
#include <string>
#include <string_view>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

namespace mods {
inline constexpr std::uint32_t Shift = 1, Control = 2, Alt = 4, Super = 8;
}

// A parsed shortcut: a set of modifiers and one key, a Windows virtual-key code that
// each backend maps to its own keyboard.
struct ShortcutValue {
    std::uint32_t modifiers = 0;
    std::uint32_t key = 0;
    std::string key_name;  // canonical name of the key, e.g. "KeyD", "F8"
    bool operator==(const ShortcutValue& o) const { return modifiers == o.modifiers && key == o.key; }
};

// "+" separates tokens; modifiers first, exactly one key last. The error is the
// facility's parser text. One rule for every backend (platform/common).
Result<ShortcutValue> parse_shortcut(std::string_view text);
// The canonical form of a value, e.g. "Control+Shift+KeyD".
std::string describe_shortcut(const ShortcutValue& value);

bool shortcut_is_registered(AppHandle app, const ShortcutValue& value);
// The system may refuse a combination another application holds; the error then
// says it is already registered.
Result<void> register_shortcut(AppHandle app, const ShortcutValue& value);
Result<void> unregister_shortcut(AppHandle app, const ShortcutValue& value);

}  // namespace zelvon::platform

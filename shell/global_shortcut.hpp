#pragma once
// The plain system-wide shortcut (modifiers and one key): its registration, its
// replacement, its pause during shortcut capture and its press/release events.
#include <string>

#include "shell/commands.hpp"
#include "zelvon/platform/shortcut.hpp"

namespace zelvon::shell {

inline constexpr const char* DEFAULT_SHORTCUT = "CommandOrControl+Shift+D";
// The title of the desktop notification that tells of a default shortcut refused at start-up.
inline constexpr const char* SHORTCUT_REFUSED_TITLE = "Zelvon AI";
inline constexpr const char* SHORTCUT_EVENT = "zelvon://shortcut";
inline constexpr const char* ERR_DICTATION_DURING_CAPTURE = "Hentikan dikte sebelum memilih pintasan";

// Makes sure the value is registered, with one retry; `text` serves the messages.
Result<void> register_shortcut_checked(AppHandle app, const platform::ShortcutValue& value,
                                       const std::string& text);

// The facility's handler: every press and release of a registered shortcut.
void handle_global_shortcut(AppHandle app, const platform::ShortcutValue& value, platform::ShortcutState state);

// Start-up: registers the default shortcut and stores it, or writes why it could not.
void register_default_shortcut(AppHandle app);

// Sends "zelvon://shortcut" to all windows; a failure to send is dropped.
void emit_shortcut_event(AppHandle app, const std::string& shortcut, platform::ShortcutState state);

}  // namespace zelvon::shell

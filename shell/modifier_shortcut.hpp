#pragma once
// Shortcuts made of modifier keys alone: their text form, the held chord and the
// poller that turns holding the stored chord into shortcut events.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/commands.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {

using ModifierSet = std::uint8_t;
inline constexpr ModifierSet MOD_CTRL = 1, MOD_WIN = 2, MOD_ALT = 4, MOD_SHIFT = 8;

struct ChordParse {
    enum class Kind { NotChord, Chord, Error };
    Kind kind = Kind::NotChord;
    ModifierSet modifiers = 0;  // Chord
    std::string error;          // Error
    bool is_chord() const { return kind == Kind::Chord; }
};

inline constexpr const char* ERR_REPEATED_MODIFIER = "Modifier yang sama tidak boleh dipakai dua kali";
inline constexpr const char* ERR_TOO_FEW_MODIFIERS = "Pintasan tanpa tombol utama memerlukan minimal dua modifier";

ChordParse parse_modifier_only_shortcut(std::string_view text);

// "CommandOrControl", "Super", "Alt", "Shift" of the set, in that order, "+"-joined.
std::string chord_text(ModifierSet modifiers);

// Whether a virtual key reads down (the most significant bit of its async state).
using KeyDown = std::function<bool(int vk)>;
KeyDown live_keys();

ModifierSet held_modifiers(const KeyDown& down);
// Any key other than the modifiers, from 0x08 to 0xFE (mouse buttons are below).
bool other_key_down(const KeyDown& down);
// The chord text of two or more modifiers held with no other key, or none.
std::optional<std::string> read_held_modifier_combo(const KeyDown& down);
std::optional<std::string> read_held_modifier_combo();

// ---- the poller ----
inline constexpr std::chrono::milliseconds POLLER_PERIOD{15};
inline constexpr std::chrono::milliseconds CHORD_HOLD{120};
// How soon a poller that cannot read the keys looks at the focus again.
inline constexpr std::chrono::milliseconds UNREADABLE_RECHECK{250};

struct ModifierPollerState {
    bool armed = false;
    std::optional<platform::Instant> hold_start;
    bool pressed = false;
    std::string seen_text;
};

struct ModifierPollerInput {
    std::string_view stored_text;
    bool capture_active = false;
    const KeyDown& down;
    platform::Instant now;
};

struct ModifierPollerOutput {
    std::optional<platform::ShortcutState> event;  // to send with the stored text
    // The pressed chord was broken by Escape: the user asks to cancel, not to finish.
    bool escape_release = false;
    enum class Capture { Keep, Clear, Store } capture = Capture::Keep;
    std::string captured;  // Store
};

// One pass of the poller, without its sleep: what it changes in its own state, the
// event it sends and what it writes to the captured chord.
ModifierPollerOutput modifier_poller_step(ModifierPollerState& state, const ModifierPollerInput& in);

// When the pass after the wait must run though no key moves: while the stored chord is
// held towards its press (the pass runs a period after the wait ends). None otherwise.
std::optional<platform::Instant> modifier_poller_deadline(const ModifierPollerState& state);

// One pass against the process state, the live keys and the clock, then its wait for
// input (up to the deadline) and its sleep.
void modifier_poller_pass(platform::AppHandle app, ModifierPollerState& state);
[[noreturn]] void run_modifier_shortcut_poller(platform::AppHandle app);
platform::Result<void> start_modifier_shortcut_poller(platform::AppHandle app);

void clear_captured_modifiers();

}  // namespace zelvon::shell

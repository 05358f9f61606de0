#include "shell/modifier_shortcut.hpp"

#include <array>
#include <utility>

#include "shell/global_shortcut.hpp"
#include "shell/recording_relay.hpp"
#include "shell/state.hpp"
#include "shell/unicode.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::shell {
namespace {

std::optional<ModifierSet> modifier_word(std::string_view token) {
    std::string word(token);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const std::array<std::pair<std::string_view, ModifierSet>, 11> words{{
        {"ctrl", MOD_CTRL}, {"control", MOD_CTRL}, {"cmdorctrl", MOD_CTRL}, {"commandorctrl", MOD_CTRL},
        {"commandorcontrol", MOD_CTRL}, {"cmd", MOD_WIN}, {"super", MOD_WIN}, {"command", MOD_WIN},
        {"alt", MOD_ALT}, {"option", MOD_ALT}, {"shift", MOD_SHIFT},
    }};
    for (const auto& [w, m] : words)
        if (w == word) return m;
    return std::nullopt;
}

int count(ModifierSet m) {
    return ((m & MOD_CTRL) != 0) + ((m & MOD_WIN) != 0) + ((m & MOD_ALT) != 0) + ((m & MOD_SHIFT) != 0);
}

bool is_modifier_code(int vk) {
    return (vk >= 0x10 && vk <= 0x12) || vk == platform::VK_LWIN || vk == platform::VK_RWIN ||
           (vk >= 0xA0 && vk <= 0xA5);
}

}  // namespace

ChordParse parse_modifier_only_shortcut(std::string_view text) {
    ChordParse out;
    ModifierSet set = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = text.find('+', start);
        std::string_view token =
            unicode::trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        auto m = token.empty() ? std::nullopt : modifier_word(token);
        if (!m) return out;  // not a chord
        if (set & *m) {
            out.kind = ChordParse::Kind::Error;
            out.error = ERR_REPEATED_MODIFIER;
            return out;
        }
        set |= *m;
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (count(set) < 2) {
        out.kind = ChordParse::Kind::Error;
        out.error = ERR_TOO_FEW_MODIFIERS;
        return out;
    }
    out.kind = ChordParse::Kind::Chord;
    out.modifiers = set;
    return out;
}

std::string chord_text(ModifierSet modifiers) {
    std::string out;
    auto add = [&](ModifierSet m, const char* word) {
        if (!(modifiers & m)) return;
        if (!out.empty()) out += '+';
        out += word;
    };
    add(MOD_CTRL, "CommandOrControl");
    add(MOD_WIN, "Super");
    add(MOD_ALT, "Alt");
    add(MOD_SHIFT, "Shift");
    return out;
}

KeyDown live_keys() {
    return [](int vk) { return platform::key_down(vk); };
}

ModifierSet held_modifiers(const KeyDown& down) {
    ModifierSet m = 0;
    if (down(platform::VK_CONTROL)) m |= MOD_CTRL;
    if (down(platform::VK_LWIN) || down(platform::VK_RWIN)) m |= MOD_WIN;
    if (down(platform::VK_MENU)) m |= MOD_ALT;
    if (down(platform::VK_SHIFT)) m |= MOD_SHIFT;
    return m;
}

bool other_key_down(const KeyDown& down) {
    for (int vk = 0x08; vk <= 0xFE; ++vk)
        if (!is_modifier_code(vk) && down(vk)) return true;
    return false;
}

namespace {

// Stops at the first modifier found down.
bool any_modifier_down(const KeyDown& down) {
    return down(platform::VK_CONTROL) || down(platform::VK_LWIN) || down(platform::VK_RWIN) ||
           down(platform::VK_MENU) || down(platform::VK_SHIFT);
}

// The chord text of a held set, or none below two modifiers.
std::optional<std::string> combo_of(ModifierSet held) {
    if (count(held) < 2) return std::nullopt;
    return chord_text(held);
}

}  // namespace

std::optional<std::string> read_held_modifier_combo(const KeyDown& down) {
    ModifierSet m = held_modifiers(down);
    if (count(m) < 2 || other_key_down(down)) return std::nullopt;
    return chord_text(m);
}

std::optional<std::string> read_held_modifier_combo() { return read_held_modifier_combo(live_keys()); }

ModifierPollerOutput modifier_poller_step(ModifierPollerState& st, const ModifierPollerInput& in) {
    ModifierPollerOutput out;
    auto reset = [&] {
        st.armed = false;
        st.hold_start.reset();
        st.pressed = false;
    };
    if (in.stored_text != st.seen_text) {
        st.seen_text = std::string(in.stored_text);
        reset();  // a chord reported pressed gets no release
    }
    ChordParse parsed = parse_modifier_only_shortcut(in.stored_text);
    if (in.capture_active) {
        if (other_key_down(in.down)) {
            out.capture = ModifierPollerOutput::Capture::Clear;
        } else if (auto held = combo_of(held_modifiers(in.down))) {
            // No other key is down, so the scan of the others is not made twice.
            out.capture = ModifierPollerOutput::Capture::Store;
            out.captured = std::move(*held);
        }
        reset();
        return out;
    }
    if (!parsed.is_chord()) {
        reset();
        return out;
    }
    if (!st.armed) {
        // A chord already held when it became the shortcut must be let go once.
        st.armed = !any_modifier_down(in.down);
        return out;
    }
    bool matches = held_modifiers(in.down) == parsed.modifiers && !other_key_down(in.down);
    if (matches) {
        if (!st.hold_start) st.hold_start = in.now;
        if (!st.pressed && in.now - *st.hold_start >= CHORD_HOLD) {
            out.event = platform::ShortcutState::Pressed;
            st.pressed = true;
        }
    } else {
        st.hold_start.reset();
        if (st.pressed) {
            out.event = platform::ShortcutState::Released;
            out.escape_release = in.down(platform::VK_ESCAPE);
            st.armed = false;
            st.pressed = false;
        }
    }
    return out;
}

std::optional<platform::Instant> modifier_poller_deadline(const ModifierPollerState& st) {
    if (!st.hold_start || st.pressed) return std::nullopt;
    return *st.hold_start + CHORD_HOLD - POLLER_PERIOD;
}

}  // namespace zelvon::shell

namespace zelvon::shell {

// ---- against the process state ----

void modifier_poller_pass(platform::AppHandle app, ModifierPollerState& state) {
    std::string text;
    {
        auto lock = ACTIVE_SHORTCUT.lock();
        if (!lock.poisoned()) text = *lock;  // poisoned: idle
    }
    const bool capture = SHORTCUT_CAPTURE_ACTIVE.load();
    const KeyDown down = live_keys();
    // Where the keys cannot be read (the focus in an elevated window) they all read up: such
    // a pass would report a release that did not happen, so it changes nothing. The focus
    // is looked at on both sides of the reading.
    const bool readable_before = platform::key_states_readable();
    ModifierPollerState next = state;
    ModifierPollerOutput out = modifier_poller_step(next, {text, capture, down, platform::now()});
    if (!readable_before || !platform::key_states_readable()) {
        // Input may not reach this process meanwhile: the focus is looked at again soon.
        platform::wait_for_input(platform::now() + UNREADABLE_RECHECK);
        platform::sleep_for(POLLER_PERIOD);
        return;
    }
    state = std::move(next);
    if (out.capture != ModifierPollerOutput::Capture::Keep) {
        auto lock = CAPTURED_MODIFIERS.lock();
        if (!lock.poisoned()) {
            if (out.capture == ModifierPollerOutput::Capture::Store) {
                *lock = std::move(out.captured);
            } else {
                lock->reset();
            }
        }
    }
    // Escape pressed into a held chord ends the hold, and a release would finish the dictation
    // and paste it: an active one is cancelled instead, as Escape does everywhere else.
    if (out.escape_release && end_dictation()) {
        (void)request_recording_action(app, "cancel");
    } else if (out.event) {
        emit_shortcut_event(app, text, *out.event);
    }
    // Nothing changes until a key does, unless a hold is being timed; the pause after
    // the wait keeps the pace of one pass a period while keys move.
    platform::wait_for_input(modifier_poller_deadline(state));
    platform::sleep_for(POLLER_PERIOD);
}

void run_modifier_shortcut_poller(platform::AppHandle app) {
    ModifierPollerState state;
    for (;;) modifier_poller_pass(app, state);
}

platform::Result<void> start_modifier_shortcut_poller(platform::AppHandle app) {
    return platform::spawn_thread("modifier-shortcut-poller", [app] { run_modifier_shortcut_poller(app); });
}

void clear_captured_modifiers() {
    auto lock = CAPTURED_MODIFIERS.lock();
    if (!lock.poisoned()) lock->reset();
}

std::optional<std::string> get_pressed_modifier_shortcut() {
    if (!SHORTCUT_CAPTURE_ACTIVE.load()) return std::nullopt;
    auto lock = CAPTURED_MODIFIERS.lock();
    if (lock.poisoned()) return std::nullopt;
    return *lock;
}

}  // namespace zelvon::shell

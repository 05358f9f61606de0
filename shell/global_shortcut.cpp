/*
 * Keeps the shortcut text in ACTIVE_SHORTCUT and the registration with the platform in step. Key
 * shortcuts are registered; modifier-only chords are only stored here. While
 * SHORTCUT_CAPTURE_ACTIVE is set, the registration is suspended, and set_shortcut_capture(false)
 * restores it from the stored text. Incoming presses and releases pass through
 * handle_global_shortcut, which drops those that do not match the stored shortcut or repeat a held
 * one.
 */
#include "shell/global_shortcut.hpp"

#include "shell/commands.hpp"
#include "shell/modifier_shortcut.hpp"
#include "shell/state.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {
namespace {

using platform::err;
using platform::ShortcutValue;

// The stored text, or none when its lock is poisoned.
std::optional<std::string> stored_shortcut() {
    auto lock = ACTIVE_SHORTCUT.lock();
    if (lock.poisoned()) return std::nullopt;
    return *lock;
}

bool store_shortcut(const std::string& text) {
    auto lock = ACTIVE_SHORTCUT.lock();
    if (lock.poisoned()) return false;
    *lock = text;
    return true;
}

// The parse error is dropped on purpose: callers take none as "nothing to register or compare" and
// carry on.
std::optional<ShortcutValue> parsed(const std::string& text) {
    auto v = platform::parse_shortcut(text);
    if (!v) return std::nullopt;
    return *v;
}

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // Only A to Z are folded, so Ctrl+K equals ctrl+k, while the bytes of non-ASCII characters
    // must match exactly.
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (low(a[i]) != low(b[i])) return false;
    return true;
}

// What the user reads of a refusal by the facility.
std::string shortcut_refusal(const std::string& text, const std::string& why) {
    // The cause is recognised by the wording of the facility's message; any other wording gets the
    // general refusal, with the reason attached.
    if (why.find("already registered") != std::string::npos)
        return "Pintasan " + text +
               " sedang dipakai aplikasi lain (atau Zelvon AI lain yang masih berjalan). Tutup aplikasi "
               "tersebut atau pilih kombinasi lain.";
    return "Pintasan " + text + " ditolak sistem: " + why;
}

}  // namespace

void emit_shortcut_event(AppHandle app, const std::string& shortcut, platform::ShortcutState state) {
    ShortcutEventPayload payload{shortcut, state == platform::ShortcutState::Pressed ? "Pressed" : "Released"};
    (void)platform::emit_all(app, SHORTCUT_EVENT, to_json(payload));
}

Result<void> register_shortcut_checked(AppHandle app, const ShortcutValue& value, const std::string& text) {
    // Already being registered counts as success, which makes repeated calls harmless.
    if (platform::shortcut_is_registered(app, value)) return {};
    auto first = platform::register_shortcut(app, value);
    if (first) return {};
    // A registration the facility lost track of: clear it and try once more.
    (void)platform::unregister_shortcut(app, value);
    if (platform::register_shortcut(app, value)) return {};
    // The first error is reported, since the second attempt came after a forced clean-up and may
    // say less about the cause.
    return err(shortcut_refusal(text, first.error()));
}

Result<std::string> apply_global_shortcut(AppHandle app, const std::string& shortcut) {
    ChordParse kind = parse_modifier_only_shortcut(shortcut);
    if (kind.kind == ChordParse::Kind::Error) return err(kind.error);
    std::optional<ShortcutValue> new_value;
    // For a chord new_value stays empty, and the registration steps below are skipped.
    if (!kind.is_chord()) {
        auto v = platform::parse_shortcut(shortcut);
        if (!v) return err("Shortcut tidak valid: " + v.error());
        new_value = *v;
    }

    auto stored = stored_shortcut();
    if (!stored) return err(POISONED_LOCK_ERROR);
    std::optional<ShortcutValue> old_value = parsed(*stored);
    const bool capture = SHORTCUT_CAPTURE_ACTIVE.load();

    // The texts may differ while the parsed shortcuts agree. Treating that as a replacement would
    // register the shortcut and then remove it again as the old one.
    bool unchanged = equal_ignoring_ascii_case(shortcut, *stored) || (new_value && old_value && *new_value == *old_value);
    if (!unchanged && kind.is_chord()) {
        ChordParse old_kind = parse_modifier_only_shortcut(*stored);
        // Chords have no parsed value to compare, so their modifiers decide.
        unchanged = old_kind.is_chord() && old_kind.modifiers == kind.modifiers;
    }

    if (unchanged) {
        // An unchanged shortcut is registered again if it was lost, except during capture, when it
        // must stay suspended.
        if (new_value && !capture) {
            if (auto r = register_shortcut_checked(app, *new_value, shortcut); !r) return err(r.error());
        }
    } else {
        // The new one first, so that a refusal leaves the old one in force.
        if (new_value) {
            if (auto r = register_shortcut_checked(app, *new_value, shortcut); !r) return err(r.error());
            // During capture the registration is only a trial: it proves that the platform accepts
            // the shortcut, then is withdrawn until capture ends.
            if (capture) {
                if (auto u = platform::unregister_shortcut(app, *new_value); !u)
                    return err("Gagal menyiapkan pintasan " + shortcut + ": " + u.error());
            }
        }
        if (!stored->empty() && old_value && platform::shortcut_is_registered(app, *old_value)) {
            if (auto u = platform::unregister_shortcut(app, *old_value); !u) {
                // The old shortcut could not be released, so the new one is withdrawn and the
                // stored text still describes what is in force.
                if (new_value) (void)platform::unregister_shortcut(app, *new_value);
                return err("Gagal mengganti shortcut lama: " + u.error());
            }
        }
    }

    // Stored only after every registration step has succeeded. An unchanged shortcut also passes
    // here, which takes over its new spelling.
    if (!store_shortcut(shortcut)) return err(POISONED_LOCK_ERROR);
    // The release of a replaced shortcut no longer matches the stored one and would be ignored, so
    // the held mark is cleared here.
    SHORTCUT_HELD.exchange(false);
    return shortcut;
}

Result<void> set_shortcut_capture(AppHandle app, bool active) {
    if (active) {
        if (DICTATION_ACTIVE.load()) return err(ERR_DICTATION_DURING_CAPTURE);
        // The swap returns the earlier state; a capture already running needs no second
        // suspension.
        if (swap_shortcut_capture(true)) return {};
        clear_captured_modifiers();
        auto stored = stored_shortcut();
        if (!stored) return err(POISONED_LOCK_ERROR);
        if (auto v = parsed(*stored); v && platform::shortcut_is_registered(app, *v)) {
            if (auto u = platform::unregister_shortcut(app, *v); !u) {
                // The shortcut is still registered, so capture mode is taken back along with the
                // error.
                swap_shortcut_capture(false);
                return err("Gagal menjeda pintasan: " + u.error());
            }
        }
        SHORTCUT_HELD.exchange(false);
        return {};
    }
    if (!swap_shortcut_capture(false)) return {};
    clear_captured_modifiers();
    auto stored = stored_shortcut();
    if (!stored) return err(POISONED_LOCK_ERROR);
    // A stored text that does not parse as a key shortcut has no registration to restore.
    if (auto v = parsed(*stored)) {
        if (auto r = register_shortcut_checked(app, *v, *stored); !r)
            return err("Gagal mengaktifkan kembali pintasan: " + r.error());
    }
    return {};
}

Result<std::string> get_active_shortcut() {
    auto stored = stored_shortcut();
    if (!stored) return err(POISONED_LOCK_ERROR);
    // An empty text means none has been stored yet, so the page is shown the default.
    if (stored->empty()) return std::string(DEFAULT_SHORTCUT);
    return *stored;
}

void handle_global_shortcut(AppHandle app, const ShortcutValue& value, platform::ShortcutState state) {
    if (SHORTCUT_CAPTURE_ACTIVE.load()) return;
    std::string text = stored_shortcut().value_or(DEFAULT_SHORTCUT);
    auto current = parsed(text);
    // During a replacement both are registered; only the stored one counts.
    if (!current || !(*current == value)) return;
    if (state == platform::ShortcutState::Pressed) {
        // Without this the page would receive a stream of Pressed events for a single press.
        if (!note_shortcut_pressed()) return;  // auto-repeat of a held shortcut
    } else {
        if (!note_shortcut_released()) return;
    }
    emit_shortcut_event(app, text, state);
}

void register_default_shortcut(AppHandle app) {
    auto value = platform::parse_shortcut(DEFAULT_SHORTCUT);
    // Parsing and registration errors end up in one result, so both are logged and notified in the
    // same way.
    Result<void> registered = value ? platform::register_shortcut(app, *value) : Result<void>(err(value.error()));
    if (!registered) {
        platform::log_line(std::string("Shortcut bawaan ") + DEFAULT_SHORTCUT +
                           " belum dapat didaftarkan: " + registered.error());
        // No page asks for the default shortcut before the user has signed in and finished the
        // onboarding: without a word on the desktop the user would learn only that it does nothing.
        (void)show_system_notification(SHORTCUT_REFUSED_TITLE, std::string("Shortcut ") + DEFAULT_SHORTCUT +
                                                                   " tidak dapat didaftarkan: " +
                                                                   shortcut_refusal(DEFAULT_SHORTCUT, registered.error()));
        // The default is not stored after a refusal, so the stored text does not claim a
        // registration that failed.
        return;
    }
    (void)store_shortcut(DEFAULT_SHORTCUT);
}

}  // namespace zelvon::shell

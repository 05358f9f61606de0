// The global-shortcut facility's text rule, shared by every backend: "+"-separated
// tokens, modifiers first, exactly one key last. Keys are Windows virtual-key codes,
// which each backend maps to its own keyboard.
#include <array>
#include <optional>
#include <string>

#include "zelvon/platform/shortcut.hpp"

namespace zelvon::platform {
namespace {

// Only A to Z change, so the bytes of UTF-8 text stay as they are whatever the locale.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, so it must not outlive it.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Expects a name already in lower case. Several names share one bit, and the "command or control"
// spellings all mean Control here.
std::optional<std::uint32_t> modifier_name(std::string_view lower) {
    static const std::array<std::pair<std::string_view, std::uint32_t>, 15> names{{
        {"shift", mods::Shift},         {"control", mods::Control},          {"ctrl", mods::Control},
        {"alt", mods::Alt},             {"option", mods::Alt},               {"super", mods::Super},
        {"cmd", mods::Super},           {"command", mods::Super},            {"meta", mods::Super},
        {"win", mods::Super},           {"windows", mods::Super},            {"commandorcontrol", mods::Control},
        {"commandorctrl", mods::Control}, {"cmdorctrl", mods::Control},      {"cmdorcontrol", mods::Control},
    }};
    for (const auto& [n, m] : names)
        if (n == lower) return m;
    return std::nullopt;
}

struct NamedKey {
    std::string_view name;  // lower case
    std::uint32_t vk;
    // The one spelling stored in key_name, whichever alias was typed.
    std::string_view canonical;
};

// Aliases repeat both the code and the canonical name, so "esc" and "escape" give equal shortcuts.
// Names must be lower case here, since key_name compares them with the lowered token. A plus sign
// cannot be listed, because it separates tokens.
const NamedKey kNamedKeys[] = {
    {"space", 0x20, "Space"},         {"enter", 0x0D, "Enter"},          {"return", 0x0D, "Enter"},
    {"tab", 0x09, "Tab"},             {"escape", 0x1B, "Escape"},        {"esc", 0x1B, "Escape"},
    {"backspace", 0x08, "Backspace"}, {"delete", 0x2E, "Delete"},        {"del", 0x2E, "Delete"},
    {"insert", 0x2D, "Insert"},       {"home", 0x24, "Home"},            {"end", 0x23, "End"},
    {"pageup", 0x21, "PageUp"},       {"pagedown", 0x22, "PageDown"},    {"up", 0x26, "ArrowUp"},
    {"arrowup", 0x26, "ArrowUp"},     {"down", 0x28, "ArrowDown"},       {"arrowdown", 0x28, "ArrowDown"},
    {"left", 0x25, "ArrowLeft"},      {"arrowleft", 0x25, "ArrowLeft"},  {"right", 0x27, "ArrowRight"},
    {"arrowright", 0x27, "ArrowRight"}, {",", 0xBC, "Comma"},            {"comma", 0xBC, "Comma"},
    {".", 0xBE, "Period"},            {"period", 0xBE, "Period"},        {"/", 0xBF, "Slash"},
    {"slash", 0xBF, "Slash"},         {";", 0xBA, "Semicolon"},          {"semicolon", 0xBA, "Semicolon"},
    {"-", 0xBD, "Minus"},             {"minus", 0xBD, "Minus"},          {"=", 0xBB, "Equal"},
    {"equal", 0xBB, "Equal"},         {"`", 0xC0, "Backquote"},          {"backquote", 0xC0, "Backquote"},
    {"[", 0xDB, "BracketLeft"},       {"bracketleft", 0xDB, "BracketLeft"}, {"]", 0xDD, "BracketRight"},
    {"bracketright", 0xDD, "BracketRight"}, {"\\", 0xDC, "Backslash"},   {"backslash", 0xDC, "Backslash"},
    {"'", 0xDE, "Quote"},             {"quote", 0xDE, "Quote"},          {"printscreen", 0x2C, "PrintScreen"},
    {"pause", 0x13, "Pause"},         {"scrolllock", 0x91, "ScrollLock"}, {"capslock", 0x14, "CapsLock"},
    {"numlock", 0x90, "NumLock"},     {"numpadadd", 0x6B, "NumpadAdd"},  {"numpadsubtract", 0x6D, "NumpadSubtract"},
    {"numpadmultiply", 0x6A, "NumpadMultiply"}, {"numpaddivide", 0x6F, "NumpadDivide"},
    {"numpaddecimal", 0x6E, "NumpadDecimal"}, {"audiovolumemute", 0xAD, "AudioVolumeMute"},
    {"audiovolumedown", 0xAE, "AudioVolumeDown"}, {"audiovolumeup", 0xAF, "AudioVolumeUp"},
    {"mediatracknext", 0xB0, "MediaTrackNext"}, {"mediatrackprevious", 0xB1, "MediaTrackPrevious"},
    {"mediastop", 0xB2, "MediaStop"}, {"mediaplaypause", 0xB3, "MediaPlayPause"},
};

// A number from 1 to `max` without leading zeros, or 0.
int small_number(std::string_view digits, int max) {
    // At most two digits pass, so n stays below 100. "0" gives 0, while "05" and "100" give -1;
    // the caller refuses both results with one test for less than 1.
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return digits == "0" ? 0 : -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= max ? n : -1;
}

// Tries letters, digits, function keys and numpad digits by rule, then the table. The answer is
// the virtual-key code with the canonical name, or nothing for an unknown token.
std::optional<std::pair<std::uint32_t, std::string>> key_name(std::string_view token) {
    const std::string lower = lower_ascii(token);
    std::string_view l = lower;
    // The exact length lets "keyd" shrink to "d" while longer words starting with "key" stay
    // whole.
    if (l.size() == 4 && l.starts_with("key")) l.remove_prefix(3);
    if (l.size() == 1 && l[0] >= 'a' && l[0] <= 'z') {
        const char upper = static_cast<char>(l[0] - 'a' + 'A');
        // A letter's virtual-key code is its upper-case ASCII code: "d" gives 0x44 and "KeyD".
        return std::pair{std::uint32_t(upper), "Key" + std::string(1, upper)};
    }
    if (l.size() == 6 && l.starts_with("digit")) l.remove_prefix(5);
    // Digits of the main row also use their ASCII code: "7" gives 0x37 and "Digit7".
    if (l.size() == 1 && l[0] >= '0' && l[0] <= '9') return std::pair{std::uint32_t(l[0]), "Digit" + std::string(1, l[0])};
    // A lone "f" was already taken as a letter. "f12" gives 0x70 + 11 = 0x7B, and "f25" is
    // refused. Returning early hides no table entry, as none of two or three characters begins
    // with f.
    if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f') {
        const int n = small_number(l.substr(1), 24);
        if (n < 1) return std::nullopt;
        return std::pair{std::uint32_t(0x70 + n - 1), "F" + std::to_string(n)};
    }
    // "numpad5" gives 0x65; the length test leaves names such as "numpadadd" to the table.
    if (l.size() == 7 && l.starts_with("numpad") && l[6] >= '0' && l[6] <= '9')
        return std::pair{std::uint32_t(0x60 + (l[6] - '0')), "Numpad" + std::string(1, l[6])};
    for (const auto& k : kNamedKeys)
        if (k.name == l) return std::pair{k.vk, std::string(k.canonical)};
    return std::nullopt;
}

std::string refused(std::string_view text, std::string_view why) {
    return "invalid shortcut \"" + std::string(text) + "\": " + std::string(why);
}

}  // namespace

// Reads one token per pass and stops at the first error, so the message names the earliest
// problem. "Ctrl+Shift+D" gives the Control and Shift bits, key 0x44 and key_name "KeyD". A key
// without modifiers is accepted.
Result<ShortcutValue> parse_shortcut(std::string_view text) {
    ShortcutValue v;
    bool have_key = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        const std::string_view token =
            trim_ascii(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        // Catches "Ctrl+", "Ctrl++A" and text made only of blanks; the last of these reports an
        // empty key name, as only text of no length counts as an empty shortcut.
        if (token.empty()) return err(refused(text, text.empty() ? "empty shortcut" : "empty key name"));
        // Tested before the token is looked up, so "A+Ctrl", "A+B" and "A+nonsense" all get this
        // same answer.
        if (have_key) return err(refused(text, "the key must come last"));
        if (auto m = modifier_name(lower_ascii(token))) {
            // Setting a bit twice changes nothing, so "Ctrl+Control+A" equals "Ctrl+A".
            v.modifiers |= *m;
        } else if (auto k = key_name(token)) {
            v.key = k->first;
            v.key_name = k->second;
            have_key = true;
        } else {
            return err(refused(text, "unknown key \"" + std::string(token) + "\""));
        }
        if (plus == std::string_view::npos) break;
        // After a trailing plus, start equals the text's length; find and substr both allow that,
        // and the next pass refuses the empty token.
        start = plus + 1;
    }
    // Reached by text such as "Ctrl+Shift", where every token was a modifier.
    if (!have_key) return err(refused(text, "no key after the modifiers"));
    return v;
}

// Writes the modifiers in a fixed order, so equal shortcuts read alike however they were typed:
// "shift+ctrl+d" becomes "Control+Shift+KeyD". For a value from parse_shortcut, the text parses
// back to the same value, which holds only while every canonical name is also a name key_name
// accepts.
std::string describe_shortcut(const ShortcutValue& v) {
    std::string out;
    for (auto [bit, name] : {std::pair{mods::Control, "Control"}, std::pair{mods::Super, "Super"},
                             std::pair{mods::Alt, "Alt"}, std::pair{mods::Shift, "Shift"}})
        if (v.modifiers & bit) out += std::string(name) + "+";
    return out + v.key_name;
}

}  // namespace zelvon::platform

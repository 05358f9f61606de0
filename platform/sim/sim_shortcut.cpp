#include "platform/sim/sim_shortcut.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "platform/sim/sim_app.hpp"

namespace zelvon::sim {
namespace {

using platform::ShortcutValue;
namespace mods = platform::mods;

struct ShortcutModel {
    std::vector<ShortcutValue> registered;
    std::vector<ShortcutValue> elsewhere;
};

ShortcutModel& model() {
    static ShortcutModel m;
    return m;
}

const ResetHook reset_hook([] { model() = ShortcutModel{}; });

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::uint32_t> modifier_name(std::string_view lower) {
    static const std::array<std::pair<std::string_view, std::uint32_t>, 13> names{{
        {"shift", mods::Shift}, {"control", mods::Control}, {"ctrl", mods::Control}, {"alt", mods::Alt},
        {"option", mods::Alt}, {"super", mods::Super}, {"cmd", mods::Super}, {"command", mods::Super},
        {"meta", mods::Super}, {"commandorcontrol", mods::Control}, {"commandorctrl", mods::Control},
        {"cmdorctrl", mods::Control}, {"cmdorcontrol", mods::Control},
    }};
    for (const auto& [n, m] : names)
        if (n == lower) return m;
    return std::nullopt;
}

struct KeyName {
    std::string_view name;  // lower case
    std::uint32_t vk;
    std::string_view canonical;
};

// Keys by Windows virtual-key code, which the facility uses as its key code.
std::optional<std::pair<std::uint32_t, std::string>> key_name(std::string_view token) {
    std::string lower = lower_ascii(token);
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z')
        return std::pair{std::uint32_t(lower[0] - 'a' + 'A'), "Key" + std::string(1, char(lower[0] - 'a' + 'A'))};
    if (lower.size() == 4 && lower.rfind("key", 0) == 0 && lower[3] >= 'a' && lower[3] <= 'z')
        return key_name(lower.substr(3));
    if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9')
        return std::pair{std::uint32_t(lower[0]), "Digit" + std::string(1, lower[0])};
    if (lower.size() == 6 && lower.rfind("digit", 0) == 0) return key_name(lower.substr(5));
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
        int n = 0;
        for (std::size_t i = 1; i < lower.size(); ++i) {
            if (lower[i] < '0' || lower[i] > '9') return std::nullopt;
            n = n * 10 + (lower[i] - '0');
        }
        if (n >= 1 && n <= 24 && lower[1] != '0') return std::pair{std::uint32_t(0x70 + n - 1), "F" + std::to_string(n)};
        return std::nullopt;
    }
    static const KeyName named[] = {
        {"space", 0x20, "Space"},         {"enter", 0x0D, "Enter"},          {"return", 0x0D, "Enter"},
        {"tab", 0x09, "Tab"},             {"escape", 0x1B, "Escape"},        {"esc", 0x1B, "Escape"},
        {"backspace", 0x08, "Backspace"}, {"delete", 0x2E, "Delete"},        {"insert", 0x2D, "Insert"},
        {"home", 0x24, "Home"},           {"end", 0x23, "End"},              {"pageup", 0x21, "PageUp"},
        {"pagedown", 0x22, "PageDown"},   {"up", 0x26, "ArrowUp"},           {"arrowup", 0x26, "ArrowUp"},
        {"down", 0x28, "ArrowDown"},      {"arrowdown", 0x28, "ArrowDown"},  {"left", 0x25, "ArrowLeft"},
        {"arrowleft", 0x25, "ArrowLeft"}, {"right", 0x27, "ArrowRight"},     {"arrowright", 0x27, "ArrowRight"},
        {",", 0xBC, "Comma"},             {"comma", 0xBC, "Comma"},          {".", 0xBE, "Period"},
        {"period", 0xBE, "Period"},       {"/", 0xBF, "Slash"},              {"slash", 0xBF, "Slash"},
        {";", 0xBA, "Semicolon"},         {"semicolon", 0xBA, "Semicolon"},  {"-", 0xBD, "Minus"},
        {"minus", 0xBD, "Minus"},         {"=", 0xBB, "Equal"},              {"equal", 0xBB, "Equal"},
        {"`", 0xC0, "Backquote"},         {"backquote", 0xC0, "Backquote"},  {"[", 0xDB, "BracketLeft"},
        {"bracketleft", 0xDB, "BracketLeft"}, {"]", 0xDD, "BracketRight"}, {"bracketright", 0xDD, "BracketRight"},
        {"\\", 0xDC, "Backslash"},        {"backslash", 0xDC, "Backslash"},  {"'", 0xDE, "Quote"},
        {"quote", 0xDE, "Quote"},         {"printscreen", 0x2C, "PrintScreen"}, {"pause", 0x13, "Pause"},
    };
    for (const auto& k : named)
        if (k.name == lower) return std::pair{k.vk, std::string(k.canonical)};
    return std::nullopt;
}

std::string refused(std::string_view text, std::string_view why) {
    return "invalid shortcut \"" + std::string(text) + "\": " + std::string(why);
}

bool contains(const std::vector<ShortcutValue>& list, const ShortcutValue& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

std::string describe_shortcut(const ShortcutValue& v) {
    std::string out;
    for (auto [bit, name] : {std::pair{mods::Control, "Control"}, std::pair{mods::Super, "Super"},
                             std::pair{mods::Alt, "Alt"}, std::pair{mods::Shift, "Shift"}})
        if (v.modifiers & bit) out += std::string(name) + "+";
    return out + v.key_name;
}

void take_shortcut_elsewhere(std::string_view text) {
    auto v = platform::parse_shortcut(text);
    Guard g(mutex());
    if (v) model().elsewhere.push_back(*v);
}

std::vector<std::string> registered_shortcuts() {
    Guard g(mutex());
    std::vector<std::string> out;
    for (const auto& v : model().registered) out.push_back(describe_shortcut(v));
    return out;
}

}  // namespace zelvon::sim

namespace zelvon::platform {

Result<ShortcutValue> parse_shortcut(std::string_view text) {
    ShortcutValue v;
    bool have_key = false;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = text.find('+', start);
        std::string_view token = sim::trim_ascii(
            text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (token.empty()) return err(sim::refused(text, text.empty() ? "empty shortcut" : "empty key name"));
        if (have_key) return err(sim::refused(text, "the key must come last"));
        if (auto m = sim::modifier_name(sim::lower_ascii(token))) {
            v.modifiers |= *m;
        } else if (auto k = sim::key_name(token)) {
            v.key = k->first;
            v.key_name = k->second;
            have_key = true;
        } else {
            return err(sim::refused(text, "unknown key \"" + std::string(token) + "\""));
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!have_key) return err(sim::refused(text, "no key after the modifiers"));
    return v;
}

bool shortcut_is_registered(AppHandle, const ShortcutValue& value) {
    sim::Guard g(sim::mutex());
    return sim::contains(sim::model().registered, value);
}

Result<void> register_shortcut(AppHandle, const ShortcutValue& value) {
    sim::Guard g(sim::mutex());
    std::string name = sim::describe_shortcut(value);
    sim::record("register_shortcut " + name);
    if (auto e = sim::failure("register_shortcut")) return err(*e);
    if (sim::contains(sim::model().elsewhere, value) || sim::contains(sim::model().registered, value))
        return err("HotKey already registered: " + name);
    sim::model().registered.push_back(value);
    return {};
}

Result<void> unregister_shortcut(AppHandle, const ShortcutValue& value) {
    sim::Guard g(sim::mutex());
    sim::record("unregister_shortcut " + sim::describe_shortcut(value));
    if (auto e = sim::failure("unregister_shortcut")) return err(*e);
    auto& r = sim::model().registered;
    r.erase(std::remove(r.begin(), r.end(), value), r.end());
    return {};
}

}  // namespace zelvon::platform

namespace zelvon::sim {

bool report_shortcut(std::string_view text, platform::ShortcutState state) {
    auto value = platform::parse_shortcut(text);
    if (!value) return false;
    decltype(platform::Builder::on_shortcut) handler;
    {
        Guard g(mutex());
        const platform::Builder* b = builder();
        if (!contains(model().registered, *value) || !b || !b->on_shortcut) return false;
        handler = b->on_shortcut;
    }
    handler(platform::AppHandle{}, *value, state);
    return true;
}

}  // namespace zelvon::sim

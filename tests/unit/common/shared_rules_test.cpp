// The rules every backend shares: the shortcut text rule and the check before a
// page's built-in operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvon/platform/page_calls.hpp"
#include "zelvon/platform/shortcut.hpp"

namespace zp = zelvon::platform;

// Aliases, letter case and spaces around the plus signs all come down to one parsed form: a
// modifier mask, a virtual key and the key's own name.
TEST(ShortcutTextRule, AcceptsModifiersAndOneKey) {
    struct Case {
        const char* text;
        std::uint32_t mods;
        std::uint32_t vk;
        const char* key;
    };
    using namespace zp::mods;
    // Numbered keys count up from a base: F1 is 0x70, so F8 is 0x70 + 7 = 0x77 and F24 is 0x70 +
    // 23 = 0x87; Numpad0 is 0x60, so Numpad7 is 0x67. Letters and digits are their own ASCII
    // codes.
    const Case cases[] = {
        {"CommandOrControl+Shift+D", Control | Shift, 'D', "KeyD"},
        {"ctrl+shift+d", Control | Shift, 'D', "KeyD"},
        {"F8", 0, 0x77, "F8"},
        {"Alt+Super+Space", Alt | Super, 0x20, "Space"},
        {" Shift + 5 ", Shift, '5', "Digit5"},
        {"Win+F24", Super, 0x87, "F24"},
        {"Control+Numpad7", Control, 0x67, "Numpad7"},
        {"Alt+Del", Alt, 0x2E, "Delete"},
        {"Cmd+Option+KeyZ", Super | Alt, 'Z', "KeyZ"},
        {"Ctrl+Digit0", Control, '0', "Digit0"},
        {"Ctrl+AudioVolumeMute", Control, 0xAD, "AudioVolumeMute"},
    };
    for (const auto& c : cases) {
        auto v = zp::parse_shortcut(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(v->modifiers, c.mods) << c.text;
        EXPECT_EQ(v->key, c.vk) << c.text;
        EXPECT_EQ(v->key_name, c.key) << c.text;
    }
    EXPECT_EQ(*zp::parse_shortcut("CommandOrControl+Shift+D"), *zp::parse_shortcut("Shift+Ctrl+KeyD"));
    // Modifiers come out in a fixed order whatever order they were typed in: shift, alt, meta,
    // cmdorctrl is described as Control, Super, Alt, Shift.
    EXPECT_EQ(zp::describe_shortcut(*zp::parse_shortcut("shift+alt+meta+cmdorctrl+f5")), "Control+Super+Alt+Shift+F5");
}

TEST(ShortcutTextRule, RefusalsSayWhatIsWrong) {
    // In "D+Ctrl" the complaint is about D, which has something after it, not about Ctrl. Function
    // keys run from F1 to F24 without a leading zero, so F0, F25 and F08 are unknown keys.
    const std::pair<const char*, const char*> cases[] = {
        {"", "invalid shortcut \"\": empty shortcut"},
        {"Ctrl+", "invalid shortcut \"Ctrl+\": empty key name"},
        {"+D", "invalid shortcut \"+D\": empty key name"},
        {"Ctrl+Shift", "invalid shortcut \"Ctrl+Shift\": no key after the modifiers"},
        {"A+B", "invalid shortcut \"A+B\": the key must come last"},
        {"D+Ctrl", "invalid shortcut \"D+Ctrl\": the key must come last"},
        {"Ctrl+Nope", "invalid shortcut \"Ctrl+Nope\": unknown key \"Nope\""},
        {"Ctrl+F0", "invalid shortcut \"Ctrl+F0\": unknown key \"F0\""},
        {"Ctrl+F25", "invalid shortcut \"Ctrl+F25\": unknown key \"F25\""},
        {"Ctrl+F08", "invalid shortcut \"Ctrl+F08\": unknown key \"F08\""},
    };
    for (const auto& [text, error] : cases) {
        auto v = zp::parse_shortcut(text);
        ASSERT_FALSE(v) << '"' << text << "\" parsed";
        EXPECT_EQ(v.error(), error);
    }
}

TEST(BuiltinCheck, PassesTheScopedUrlAndRefusesWithOneText) {
    std::vector<std::string> asked;
    zp::AppDescription d;
    // Notes the question before answering it, so refused operations appear in `asked` too. Label
    // and origin are recorded but do not sway the answer; the operation and the exact URL do.
    d.permit = [&](std::string_view op, std::string_view label, std::string_view origin, std::string_view url) {
        asked.push_back(std::string(op) + " " + std::string(label) + " " + std::string(origin) + " [" +
                        std::string(url) + "]");
        return op == "opener|open_url" && url == "https://zelvon.example/help";
    };
    const nlohmann::json help = {{"url", "https://zelvon.example/help"}};
    EXPECT_TRUE(zp::check_builtin(&d, "opener|open_url", "dashboard", zp::kAppOrigin, help));
    // Only the opener's URL is scoped: another operation's "url" argument is not passed on.
    auto other = zp::check_builtin(&d, "window|title", "main", "https://evil.invalid", help);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "window|title not allowed for window \"main\"");
    // A URL that is not a string reaches the check as empty text, which this check refuses.
    EXPECT_FALSE(zp::check_builtin(&d, "opener|open_url", "main", zp::kAppOrigin, {{"url", 5}}));
    // Comparing the whole list also catches a question asked twice or not at all.
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "opener|open_url dashboard zelvon://localhost [https://zelvon.example/help]",
                         "window|title main https://evil.invalid []",
                         "opener|open_url main zelvon://localhost []",
                     }));
    // Without a check, or without a description, nothing is granted.
    EXPECT_FALSE(zp::check_builtin(nullptr, "app|version", "main", zp::kAppOrigin, nlohmann::json::object()));
    zp::AppDescription none;
    EXPECT_FALSE(zp::check_builtin(&none, "app|version", "main", zp::kAppOrigin, nlohmann::json::object()));
}

TEST(PageCallText, EveryTextThePageCanHoldArrives) {
    struct Case {
        const char* call;
        const char* text;  // the "text" argument as UTF-8; nullptr: the call is not JSON
    };
    const Case cases[] = {
        {R"({"name":"clipboard|write_text","args":{"text":"plain"}})", "plain"},
        // The page's JSON writer escapes a lone surrogate; each becomes U+FFFD.
        {R"({"name":"clipboard|write_text","args":{"text":"a\ud800b"}})", "a\xEF\xBF\xBD" "b"},
        {R"({"name":"clipboard|write_text","args":{"text":"\udc00"}})", "\xEF\xBF\xBD"},
        {R"({"name":"clipboard|write_text","args":{"text":"\uD83D"}})", "\xEF\xBF\xBD"},
        {R"({"name":"clipboard|write_text","args":{"text":"\ud800\ud800\udc00"}})", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {R"({"name":"clipboard|write_text","args":{"text":"\udc00\ud800"}})", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A pair, an escaped backslash before "u", and other escapes stay as written.
        {R"({"name":"clipboard|write_text","args":{"text":"\ud83d\ude00"}})", "\xF0\x9F\x98\x80"},
        {R"({"name":"clipboard|write_text","args":{"text":"\\ud800"}})", "\\ud800"},
        {R"({"name":"clipboard|write_text","args":{"text":"\"\n\u00e9\u0000"}})", "\"\n\xC3\xA9"},
        {R"({"name":"clipboard|write_text","args":{"text":"end\ud800"}})", "end\xEF\xBF\xBD"},
        {R"({"name":"x","args":{"text":"\ud8"}})", nullptr},
        {"not json", nullptr},
        {R"({"name":"x","args":{"text":"cut\)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const auto call = zp::parse_page_call(c.call);
        // Text that is not JSON comes back as a discarded value, not as an exception, and has no
        // arguments to compare.
        if (!c.text) {
            EXPECT_TRUE(call.is_discarded());
            continue;
        }
        ASSERT_TRUE(call.is_object());
        const std::string expected = std::string(c.text) + (std::string(c.call).find("\\u0000") != std::string::npos ? std::string(1, '\0') : "");
        EXPECT_EQ(call["args"]["text"].get<std::string>(), expected);
    }
}

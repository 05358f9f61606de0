// The rules every backend shares: the shortcut text rule and the check before a
// page's built-in operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvon/platform/page_calls.hpp"
#include "zelvon/platform/shortcut.hpp"

namespace zp = zelvon::platform;

TEST(ShortcutTextRule, AcceptsModifiersAndOneKey) {
    struct Case {
        const char* text;
        std::uint32_t mods;
        std::uint32_t vk;
        const char* key;
    };
    using namespace zp::mods;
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
    EXPECT_EQ(zp::describe_shortcut(*zp::parse_shortcut("shift+alt+meta+cmdorctrl+f5")), "Control+Super+Alt+Shift+F5");
}

TEST(ShortcutTextRule, RefusalsSayWhatIsWrong) {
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
    EXPECT_FALSE(zp::check_builtin(&d, "opener|open_url", "main", zp::kAppOrigin, {{"url", 5}}));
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

/*
 * Pins down the application context that build_app_context assembles: identity, window
 * declarations, updater settings, icon and the description handed to the framework. Most tests
 * build a context from empty inputs and compare it with literal values, so a deliberate change of
 * a setting has to be repeated here. The updater key is decoded with a small local base64 reader,
 * and the icon is judged by its pixels. The last test feeds the version and address parsers good
 * and malformed text.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/context/config.hpp"

namespace zelvon::shell::context {
namespace {

// Gathers six bits per character and emits a byte as soon as eight are there. For "TWE=", T and W
// give 12 bits, from which 'M' is taken and 4 remain; E brings them to 10, which gives 'a' and
// leaves 2 unused. A character outside the alphabet, a line break included, yields the text
// "<invalid>", which then fails the checks on the decoded content.
std::string base64_decode(std::string_view in) {
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        auto i = chars.find(c);
        if (i == std::string::npos) return "<invalid>";
        // Bits that were already written out drop off the top of the unsigned value; that wrapping
        // is well defined and does not disturb the low bits still needed.
        buf = (buf << 6) | static_cast<unsigned>(i);
        bits += 6;
        // At most 6 bits are left over from before, so there are at most 12 here and one byte per
        // character is enough.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buf >> bits) & 0xFF));
        }
    }
    return out;
}

TEST(AppContext, IdentityVersionAndPackage) {
    auto ctx = build_app_context({});
    EXPECT_EQ(ctx.config.product_name, "Zelvon AI");
    EXPECT_EQ(ctx.config.version, "0.1.8");
    EXPECT_FALSE(ctx.config.schema);
    EXPECT_FALSE(ctx.config.main_binary_name);
    EXPECT_EQ(ctx.config.identifier, "example.zelvon.desktop");
    EXPECT_EQ(ctx.package.name, "Zelvon AI");
    // The package version is the parsed form of the version text "0.1.8", with empty pre-release
    // and build parts.
    EXPECT_EQ(ctx.package.version, (SemVer{0, 1, 8, "", ""}));
    EXPECT_EQ(ctx.package.authors, "Zelvon AI");
    EXPECT_EQ(ctx.package.description, "Zelvon AI Desktop Voice Dictation");
    EXPECT_EQ(ctx.package.package_name, "zelvon-desktop");
    EXPECT_FALSE(ctx.app_icon);
    EXPECT_FALSE(ctx.tray_icon);
    EXPECT_FALSE(ctx.global_page_scripts);
    EXPECT_FALSE(ctx.config.app.tray_icon);
    // The three switches are joined with "or", so the check passes just when all of them are off.
    EXPECT_FALSE(ctx.config.app.macos_private_api || ctx.config.app.with_global_page_api ||
                 ctx.config.app.identifier_as_linux_app_id);
    EXPECT_EQ(ctx.config.build.dev_url.scheme, "http");
    EXPECT_EQ(ctx.config.build.dev_url.port, 1420);
    EXPECT_EQ(ctx.config.build.dev_url.path, "/");
    EXPECT_EQ(ctx.config.build.frontend_dist, "../dist");
    EXPECT_EQ(ctx.config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                                 "icons/128x128@2x.png", "icons/icon.icns",
                                                                 "icons/icon.ico"}));
    EXPECT_EQ(ctx.config.app.security.capabilities, std::vector<std::string>{"default"});
}

// The rows hold what differs between the windows; values common to all three are written directly
// in the loop. Rows and declarations are paired by position, so their order matters too.
TEST(AppContext, WindowDeclarations) {
    struct Row {
        const char* label;
        bool center;
        double w, h;
        // An empty optional means that no minimum is declared. It compares equal to another empty
        // one but not to 0.
        std::optional<double> min_w, min_h;
        bool resizable;
        const char* title;
        bool focusable, transparent, always_on_top, skip_taskbar, shadow;
    };
    const Row rows[] = {
        {"main", false, 200, 100, {}, {}, false, "Zelvon Pill", false, true, true, true, false},
        {"dashboard", true, 1120, 740, {}, {}, true, "Zelvon AI", true, false, false, false, true},
        {"scratchpad", true, 560, 720, 480, 560, true, "Zelvon Scratchpad", true, true, false, false, false},
    };
    auto ws = window_declarations();
    // Has to stop the test, because the loop below indexes three elements.
    ASSERT_EQ(ws.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& w = ws[i];
        const auto& r = rows[i];
        SCOPED_TRACE(r.label);
        EXPECT_EQ(w.label, r.label);
        EXPECT_TRUE(w.create);
        EXPECT_EQ(w.url, "index.html");
        EXPECT_TRUE(w.drag_drop_enabled);
        EXPECT_EQ(w.center, r.center);
        EXPECT_FALSE(w.x || w.y);
        EXPECT_EQ(w.width, r.w);
        EXPECT_EQ(w.height, r.h);
        EXPECT_EQ(w.min_width, r.min_w);
        EXPECT_EQ(w.min_height, r.min_h);
        EXPECT_FALSE(w.max_width || w.max_height);
        EXPECT_EQ(w.resizable, r.resizable);
        EXPECT_TRUE(w.maximizable && w.minimizable && w.closable);
        EXPECT_EQ(w.title, r.title);
        EXPECT_FALSE(w.fullscreen);
        EXPECT_TRUE(w.focus);
        EXPECT_EQ(w.focusable, r.focusable);
        EXPECT_EQ(w.transparent, r.transparent);
        EXPECT_FALSE(w.maximized);
        EXPECT_FALSE(w.visible);
        EXPECT_FALSE(w.decorations);
        EXPECT_EQ(w.always_on_top, r.always_on_top);
        EXPECT_EQ(w.skip_taskbar, r.skip_taskbar);
        EXPECT_EQ(w.shadow, r.shadow);
    }
}

TEST(AppContext, UpdaterSettingsCarryAMinisignPublicKey) {
    auto u = updater_settings();
    // The key is read from the settings and put back into the expected text, so the comparison
    // fixes the keys, their order and the nesting without repeating the key itself.
    std::string key = u["pubkey"];
    EXPECT_EQ(u.dump(), R"({"endpoints":["https://updates.zelvon.example/desktop/latest.json"],"pubkey":")" + key +
                            R"(","windows":{"installMode":"passive"}})");
    // 152 base64 characters stand for at most 114 bytes, since four characters carry three.
    ASSERT_EQ(key.size(), 152u);
    // The key file's two lines: the comment with the key id, then "Ed", the id and the key.
    std::string file = base64_decode(key);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    ASSERT_EQ(file.rfind("untrusted comment: minisign public key ", 0), 0u) << file;
    auto nl = file.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string line = file.substr(nl + 1);
    // The line break must go before decoding, because base64_decode rejects it as an unknown
    // character.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::string raw = base64_decode(line);
    // In the minisign format this is 2 bytes of algorithm mark, 8 of key id and 32 of key: 42 in
    // all.
    ASSERT_EQ(raw.size(), 42u);
    EXPECT_EQ(raw.substr(0, 2), "Ed");
    EXPECT_EQ(build_app_context({}).config.plugins.at("updater"), u);
}

// Reads the icon as 16 by 16 pixels of four bytes and checks its outline, its border colour and
// the shapes drawn inside it.
TEST(AppContext, DefaultWindowIconIsBorrowedAndDrawnAsDescribed) {
    auto ctx = build_app_context({});
    const auto& icon = ctx.default_window_icon;
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    // 16 * 16 pixels * 4 bytes = 1024.
    EXPECT_EQ(icon.size, 1024u);
    EXPECT_EQ(icon.rgba, DEFAULT_WINDOW_ICON_RGBA.data());  // referred to, not copied
    // Gives the address of a pixel's red, green, blue and alpha bytes, row by row: (1, 0) starts
    // at byte 4 and (0, 1) at byte 64. There is no range check, so callers keep x and y within 0
    // to 15.
    auto px = [&](int x, int y) { return &icon.rgba[(y * 16 + x) * 4]; };
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) EXPECT_EQ(px(x, y)[3], 0);
    // Next to the transparent corners the edge is partly covered, which rounds the outline. Two
    // opposite corners are sampled.
    for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {14, 15}, {15, 14}}) {
        EXPECT_GT(px(x, y)[3], 0);
        EXPECT_LT(px(x, y)[3], 255);
    }
    // Runs over 2 to 13 and so leaves out the corners and their neighbours, whose alpha differs
    // from the solid border.
    for (int i = 2; i < 14; ++i)
        for (auto [x, y] : {std::pair{i, 0}, {0, i}, {i, 15}, {15, i}}) {
            EXPECT_EQ(px(x, y)[0], 0x1C);
            EXPECT_EQ(px(x, y)[1], 0x1C);
            EXPECT_EQ(px(x, y)[2], 0x1E);
            EXPECT_EQ(px(x, y)[3], 255);
        }
    // The brightest pixels form the letter, 10 rows tall; dimmer bars to its left.
    std::set<int> letter_rows;
    // Starts one past the last column, so the first letter pixel found lowers it.
    int letter_left = 16;
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 15; ++x)
            if (px(x, y)[0] > 0xE0) letter_rows.insert(y), letter_left = std::min(letter_left, x);
    ASSERT_FALSE(letter_rows.empty());
    // The set is sorted, so last minus first plus one is the height with both end rows counted.
    EXPECT_EQ(*letter_rows.rbegin() - *letter_rows.begin() + 1, 10);
    std::vector<int> bar_heights;
    // Columns left of the letter are counted one by one. A bar pixel has red above 0x40 and up to
    // 0xE0, which separates it from the darker ground and the brighter letter.
    for (int x = 1; x < letter_left; ++x) {
        int n = 0;
        for (int y = 1; y < 15; ++y) {
            auto* p = px(x, y);
            if (p[0] > 0x40 && p[0] <= 0xE0) {
                ++n;
                // Row y is mirrored at 15 - y, for example 4 and 11.
                EXPECT_EQ(p[0], px(x, 15 - y)[0]) << "bars are symmetric top to bottom";
            }
        }
        // Columns without bar pixels are gaps and are left out, so the list holds bar heights from
        // left to right.
        if (n) bar_heights.push_back(n);
    }
    EXPECT_EQ(bar_heights, (std::vector<int>{4, 6}));
}

// The context is a temporary that is gone after the description is taken, so everything used below
// must hold without it: the copied texts, the static pixels and the serve function.
TEST(AppContext, DescriptionForTheFramework) {
    bool served = false;
    ContextInputs in;
    in.serve = [&](std::string_view) {
        served = true;
        return platform::ServedAsset{};
    };
    auto d = build_app_context(std::move(in)).description();
    EXPECT_EQ(d.identifier, "example.zelvon.desktop");
    EXPECT_EQ(d.product_name, "Zelvon AI");
    EXPECT_EQ(d.version, "0.1.8");
    ASSERT_EQ(d.windows.size(), 3u);
    EXPECT_EQ(d.windows[2].label, "scratchpad");
    ASSERT_TRUE(d.default_window_icon);
    EXPECT_EQ(d.default_window_icon->rgba, DEFAULT_WINDOW_ICON_RGBA.data());
    EXPECT_EQ(d.updater, updater_settings());
    ASSERT_TRUE(d.serve);
    // The returned asset does not matter; the flag shows that the call reaches the very function
    // passed in.
    d.serve("/index.html");
    EXPECT_TRUE(served);
}

TEST(AppContext, VersionAndAddressParsing) {
    EXPECT_EQ(parse_semver("0.1.8"), (SemVer{0, 1, 8, "", ""}));
    EXPECT_EQ(parse_semver("1.2.3-beta.1+sha.5"), (SemVer{1, 2, 3, "beta.1", "sha.5"}));
    // The malformed texts cover missing, extra and empty parts, a leading zero, a letter, an empty
    // pre-release and a sign.
    for (auto bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "1.2.3-", "-1.2.3"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
    auto u = parse_url("http://localhost:1420/");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host, "localhost");
    EXPECT_EQ(u->port, 1420);
    // Without a port in the address the scheme supplies it, 443 for https, and a missing path
    // becomes "/".
    EXPECT_EQ(parse_url("https://a.example")->port, 443);
    EXPECT_EQ(parse_url("https://a.example")->path, "/");
    // In turn these lack the "://", have no host, exceed the largest port 65535, and have no
    // scheme.
    for (auto bad : {"localhost:1420", "http://:80/", "http://h:99999/", "://h"}) EXPECT_FALSE(parse_url(bad)) << bad;
}

}  // namespace
}  // namespace zelvon::shell::context

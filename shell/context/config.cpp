/*
 * Assembles the fixed settings the program starts from. build_app_context fills one context from
 * compile-time constants, the window and updater declarations and the security settings, and takes
 * the asset server and permission check from its caller; description then copies out the part
 * handed to the platform. The two text parsers turn the address and version constants into fields,
 * and the window icon is computed at compile time rather than loaded.
 */
#include "shell/context/config.hpp"

#include <charconv>

#include "zelvon_build_settings.hpp"

namespace zelvon::shell::context {
namespace {

// ---- the default window icon: a dark rounded square with the initial and two
// level bars to its left ----

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kBorder{0x1C, 0x1C, 0x1E, 0xFF};
constexpr Rgba kCornerEdge{0x1C, 0x1C, 0x1E, 0x80};
constexpr Rgba kInside{0x0A, 0x0A, 0x0B, 0xFF};
constexpr Rgba kLetter{0xF2, 0xF2, 0xF7, 0xFF};
constexpr Rgba kBar{0x8E, 0x8E, 0x93, 0xFF};

// The first test that hits wins, so their order matters: a corner such as (0,0) also lies on the
// border, and would be drawn solid if the border test came first.
constexpr Rgba icon_pixel(int x, int y) {
    auto edge = [](int v) { return v == 0 || v == 15; };
    if (edge(x) && edge(y)) return kClear;
    // The neighbours of a corner on the border.
    if ((edge(x) && (y == 1 || y == 14)) || (edge(y) && (x == 1 || x == 14))) return kCornerEdge;
    if (edge(x) || edge(y)) return kBorder;
    // Bars of 4 (outer) and 6 rows, centred on the letter's rows 3..12.
    if (x == 2 && y >= 6 && y <= 9) return kBar;
    if (x == 4 && y >= 5 && y <= 10) return kBar;
    // The letter Z, 10 rows tall, columns 6..12.
    if ((y == 3 || y == 12) && x >= 6 && x <= 12) return kLetter;
    if (y > 3 && y < 12) {
        // The diagonal moves 6 columns left over the 7 steps from row 4 to row 11; adding 3 before
        // dividing by 7 rounds to the nearest column. Row 4 gives 12, row 7 gives 12 - 21/7 = 9,
        // and row 11 gives 12 - 45/7 = 6.
        int col = 12 - ((y - 4) * 6 + 3) / 7;
        if (x == col) return kLetter;
    }
    return kInside;
}

constexpr std::array<std::uint8_t, 1024> make_icon() {
    std::array<std::uint8_t, 1024> a{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            Rgba p = icon_pixel(x, y);
            // Pixel (2,6), for example, starts at byte (6*16 + 2)*4 = 392.
            for (int c = 0; c < 4; ++c) a[static_cast<std::size_t>((y * 16 + x) * 4 + c)] = p[static_cast<std::size_t>(c)];
        }
    return a;
}

constexpr std::string_view kAuthors = "Zelvon AI";
constexpr std::string_view kDescription = "Zelvon AI Desktop Voice Dictation";
constexpr std::string_view kPackageName = "zelvon-desktop";

// Accepts the whole text or nothing. "0" passes and "01" does not; from_chars takes no sign for an
// unsigned type, reports overflow through ec, and leaves ptr short of the end on trailing text
// such as "8x".
bool parse_number(std::string_view s, std::uint64_t& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Holds what the three windows share; window_declarations sets what differs. visible is false, so
// each window is declared hidden.
WindowConfig window(std::string label, double width, double height, std::string title) {
    WindowConfig w;
    w.label = std::move(label);
    w.create = true;
    w.url = "index.html";
    w.drag_drop_enabled = true;
    w.width = width;
    w.height = height;
    w.title = std::move(title);
    w.maximizable = w.minimizable = w.closable = true;
    w.fullscreen = false;
    w.focus = true;
    w.maximized = false;
    w.visible = false;
    w.decorations = false;
    return w;
}

}  // namespace

// constinit makes the build fail unless the pixels are computed at compile time, so the pointer
// kept in the context's icon is usable from the start and for the whole run.
constinit const std::array<std::uint8_t, 1024> DEFAULT_WINDOW_ICON_RGBA = make_icon();

std::optional<Url> parse_url(std::string_view text) {
    auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    Url u;
    u.scheme = text.substr(0, sep);
    auto rest = text.substr(sep + 3);
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // For "localhost:1420" the port is 1420 and the host "localhost". A colon with nothing after
    // it is refused; with no colon, a scheme other than http and https leaves the port at 0.
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        std::uint64_t port = 0;
        if (!parse_number(authority.substr(colon + 1), port) || port > 65535) return std::nullopt;
        u.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, colon);
    } else if (u.scheme == "http") {
        u.port = 80;
    } else if (u.scheme == "https") {
        u.port = 443;
    }
    // Tested after the port is cut off, so an authority of ":80" is refused as well.
    if (authority.empty()) return std::nullopt;
    u.host = authority;
    return u;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    // The build part is cut first because it may contain "-": the other way round, "1.2.3+a-b"
    // would be split into build "a" and pre "b". "1.2.3-rc.1+7" gives build "7", then pre "rc.1",
    // and leaves "1.2.3".
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = text.substr(plus + 1);
        if (v.build.empty()) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = text.substr(dash + 1);
        if (v.pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = i < 2 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || !parse_number(text.substr(0, dot), *parts[i])) return std::nullopt;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::vector<WindowConfig> window_declarations() {
    WindowConfig pill = window("main", 200, 100, "Zelvon Pill");
    pill.center = false;
    pill.resizable = false;
    pill.focusable = false;
    pill.transparent = true;
    pill.always_on_top = true;
    pill.skip_taskbar = true;
    pill.shadow = false;

    WindowConfig dashboard = window("dashboard", 1120, 740, "Zelvon AI");
    dashboard.center = true;
    dashboard.resizable = true;
    dashboard.focusable = true;
    dashboard.transparent = false;
    dashboard.always_on_top = false;
    dashboard.skip_taskbar = false;
    dashboard.shadow = true;

    WindowConfig scratchpad = window("scratchpad", 560, 720, "Zelvon Scratchpad");
    scratchpad.center = true;
    scratchpad.min_width = 480;
    scratchpad.min_height = 560;
    scratchpad.resizable = true;
    scratchpad.focusable = true;
    scratchpad.transparent = true;
    scratchpad.always_on_top = false;
    scratchpad.skip_taskbar = false;
    scratchpad.shadow = false;

    return {std::move(pill), std::move(dashboard), std::move(scratchpad)};
}

nlohmann::json updater_settings() {
    // Keys in declared order: endpoints, pubkey, windows.
    return {
        {"endpoints", nlohmann::json::array({UPDATE_ENDPOINT})},
        {"pubkey", ZELVON_UPDATER_PUBKEY},
        {"windows", {{"installMode", "passive"}}},
    };
}

AppContext build_app_context(ContextInputs inputs) {
    AppContext ctx;
    auto& c = ctx.config;
    c.product_name = PRODUCT_NAME;
    c.version = VERSION;
    c.identifier = IDENTIFIER;
    c.app.windows = window_declarations();
    c.app.security = build_security_settings();
    // Built-in texts: neither parse can fail.
    c.build.dev_url = *parse_url(DEV_SERVER_URL);
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.plugins = {{"updater", updater_settings()}};

    // Dereferencing an empty optional is undefined, so a new VERSION must keep to the form
    // parse_semver accepts. "0.1.8" gives 0, 1 and 8.
    ctx.package = PackageInfo{std::string(PRODUCT_NAME), *parse_semver(VERSION), kAuthors, kDescription, kPackageName};
    ctx.default_window_icon =
        platform::Icon{16, 16, DEFAULT_WINDOW_ICON_RGBA.data(), DEFAULT_WINDOW_ICON_RGBA.size()};
    ctx.permissions = std::move(inputs.permit);
    ctx.assets = std::move(inputs.serve);
    return ctx;
}

platform::AppDescription AppContext::description() const {
    platform::AppDescription d;
    d.identifier = config.identifier;
    d.product_name = config.product_name;
    d.version = config.version;
    d.windows = config.app.windows;
    d.default_window_icon = default_window_icon;
    // at throws when the entry is missing, so the plugins must have been filled, as
    // build_app_context does, before this is called.
    d.updater = config.plugins.at("updater");
    d.serve = assets;
    d.permit = permissions;
    return d;
}

}  // namespace zelvon::shell::context

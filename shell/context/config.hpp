#pragma once
// The application context: the configuration the shell starts from, fixed when the
// program is built. Nothing changes it after it has been produced.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context/csp.hpp"
#include "zelvon/platform/app.hpp"

namespace zelvon::shell::context {

inline constexpr std::string_view PRODUCT_NAME = "Zelvon AI";
inline constexpr std::string_view VERSION = "0.1.8";
inline constexpr std::string_view IDENTIFIER = "example.zelvon.desktop";
inline constexpr std::string_view UPDATE_ENDPOINT = "https://updates.zelvon.example/desktop/latest.json";
inline constexpr std::string_view DEV_SERVER_URL = "http://localhost:1420/";

struct Url {
    std::string scheme, host;
    std::uint16_t port = 0;
    std::string path;
};
// scheme://host[:port][/path]; none for anything else.
std::optional<Url> parse_url(std::string_view text);

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;
    bool operator==(const SemVer&) const = default;
};
// major.minor.patch[-pre][+build], numbers without leading zeros; none otherwise.
std::optional<SemVer> parse_semver(std::string_view text);

using WindowConfig = platform::WindowSpec;

struct AppSection {
    std::vector<WindowConfig> windows;
    SecuritySettings security;
    std::optional<std::string> tray_icon;  // absent: the shell builds its tray itself
    bool macos_private_api = false;
    bool with_global_page_api = false;
    bool identifier_as_linux_app_id = false;
};

struct BuildSection {
    Url dev_url;
    std::string frontend_dist = "../dist";
};

struct AppConfig {
    std::optional<std::string> schema;
    std::string product_name;
    std::optional<std::string> main_binary_name;
    std::string version;
    std::string identifier;
    AppSection app;
    BuildSection build;
    std::vector<std::string> bundle_icons;
    nlohmann::json plugins;  // {"updater": UpdaterSettings}
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// The page assets and the built-in operations' permission check; the embedded
// asset table and the capability provide them.
struct ContextInputs {
    std::function<platform::ServedAsset(std::string_view path)> serve;
    decltype(platform::AppDescription::permit) permit;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    std::optional<platform::Icon> app_icon;  // absent
    platform::Icon default_window_icon;
    std::optional<platform::Icon> tray_icon;  // absent: the tray takes the default window icon
    decltype(platform::AppDescription::permit) permissions;
    std::function<platform::ServedAsset(std::string_view path)> assets;
    bool global_page_scripts = false;  // no platform API object is exposed to pages

    // What the framework's run operation is given.
    platform::AppDescription description() const;
};

// 16 x 16 RGBA, rows from the top, in read-only data.
extern const std::array<std::uint8_t, 16 * 16 * 4> DEFAULT_WINDOW_ICON_RGBA;

nlohmann::json updater_settings();
std::vector<WindowConfig> window_declarations();

AppContext build_app_context(ContextInputs inputs);

}  // namespace zelvon::shell::context

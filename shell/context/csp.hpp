#pragma once
// The pages' security settings: the release and development content-security
// policies and the switches that decide how the platform treats the pages.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvon::shell::context {

// Origins the policies admit besides the application's own. The service hosts are
// the ones the release pages address (vite.config.ts); the two must move together.
inline constexpr std::string_view IPC_ORIGIN = "http://ipc.localhost";
inline constexpr std::string_view ASSET_ORIGIN = "http://asset.localhost";
inline constexpr std::string_view DICTATION_SERVICE_ORIGIN = "https://api.zelvon.example";
inline constexpr std::string_view BACKEND_WILDCARD_HOST = "*.zelvon.example";
inline constexpr std::string_view LOCAL_API_ORIGINS[] = {"http://127.0.0.1:8787", "http://localhost:8787"};

struct Directive {
    std::string_view name;
    std::vector<std::string_view> sources;
};

// "name source source; name source" in the order given.
std::string join_policy(const std::vector<Directive>& directives);
std::vector<Directive> release_directives();
// The release directives with the local development API admitted to connect-src.
std::vector<Directive> development_directives();

enum class Pattern { Plain };

struct AssetProtocol {
    bool enabled = false;
    std::vector<std::string> scope;  // no path
};

struct SecuritySettings {
    std::string csp;      // release policy
    std::string dev_csp;  // development policy
    bool freeze_prototype = false;
    // Not disabled: the served pages' script-src gains the pages' script hashes.
    bool disable_csp_modification = false;
    AssetProtocol asset_protocol;
    Pattern pattern = Pattern::Plain;
    std::vector<std::string> capabilities;
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers: none
};

SecuritySettings build_security_settings();

// The policy in force for the pages of this build: the development policy in the
// local flavour, the release policy otherwise.
const std::string& policy_in_force(const SecuritySettings& settings);

}  // namespace zelvon::shell::context

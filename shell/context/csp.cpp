/*
 * Builds the content-security policy texts. Directive lists are kept as data until join_policy
 * turns them into header text; the development list is the release list plus the local API
 * origins. build_security_settings stores both texts, and the build flavour decides which one
 * policy_in_force returns.
 */
#include "shell/context/csp.hpp"

namespace zelvon::shell::context {
namespace {

// Directive holds views, so these joined strings need static storage; temporaries would leave the
// views dangling.
const std::string kBackendHttps = "https://" + std::string(BACKEND_WILDCARD_HOST);
const std::string kBackendWss = "wss://" + std::string(BACKEND_WILDCARD_HOST);

}  // namespace

std::string join_policy(const std::vector<Directive>& directives) {
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (auto s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

std::vector<Directive> release_directives() {
    return {
        {"default-src", {"'self'", "customprotocol:", "asset:"}},
        {"connect-src", {"'self'", "ipc:", IPC_ORIGIN, DICTATION_SERVICE_ORIGIN, kBackendHttps, kBackendWss}},
        {"img-src", {"'self'", "asset:", ASSET_ORIGIN, "data:", "blob:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"font-src", {"'self'", "data:"}},
        {"script-src", {"'self'"}},
        {"media-src", {"'self'", "blob:"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'self'"}},
        {"frame-ancestors", {"'none'"}},
    };
}

std::vector<Directive> development_directives() {
    auto d = release_directives();
    // Both positions depend on the order in release_directives: index 1 is connect-src, and offset
    // 3 skips 'self', "ipc:" and the IPC origin.
    auto& connect = d[1].sources;
    // Right after the IPC origin, before the dictation service.
    auto at = connect.begin() + 3;
    connect.insert(at, std::begin(LOCAL_API_ORIGINS), std::end(LOCAL_API_ORIGINS));
    return d;
}

SecuritySettings build_security_settings() {
    SecuritySettings s;
    s.csp = join_policy(release_directives());
    s.dev_csp = join_policy(development_directives());
    s.capabilities = {"default"};
    return s;
}

// The returned reference points into settings, which must outlive it.
const std::string& policy_in_force(const SecuritySettings& settings) {
#if defined(ZELVON_FLAVOUR_LOCAL)
    return settings.dev_csp;
#else
    return settings.csp;
#endif
}

}  // namespace zelvon::shell::context

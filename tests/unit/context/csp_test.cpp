#include <gtest/gtest.h>

#include "shell/context/csp.hpp"

#include <fstream>
#include <regex>
#include <sstream>

namespace zelvon::shell::context {
namespace {

// The scheme and host of an address, as a policy source would name it.
std::string origin_of(const std::string& url) {
    auto rest = url.find("://") + 3;
    return url.substr(0, url.find('/', rest));
}

// Whether one connect-src source admits the origin: exactly, or a "*." host wildcard
// of the same scheme covering a subdomain.
bool admits(std::string_view source, const std::string& origin) {
    if (source == origin) return true;
    auto star = source.find("://*.");
    if (star == std::string_view::npos) return false;
    auto scheme = source.substr(0, star + 3);
    auto domain = source.substr(star + 4);  // ".example.org"
    return origin.starts_with(scheme) && origin.size() > scheme.size() + domain.size() &&
           origin.ends_with(domain);
}

bool connect_admits(const std::vector<Directive>& policy, const std::string& origin) {
    for (const auto& d : policy)
        if (d.name == "connect-src")
            for (auto s : d.sources)
                if (admits(s, origin)) return true;
    return false;
}

// The default service addresses of one page build flavour, as the page build declares them.
std::string page_default(const std::string& flavour_block, const std::string& key) {
    std::smatch m;
    std::regex re(key + R"re(:\s*"([^"]+)")re");
    if (!std::regex_search(flavour_block, m, re)) return {};
    return m[1];
}

TEST(SecurityPolicy, AdmitsTheServicesThePagesAddress) {
    std::ifstream in(std::string(ZELVON_SOURCE_DIR) + "/vite.config.ts");
    ASSERT_TRUE(in) << "page build settings not found";
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // The release defaults come first, the local stand-in's after the ':'.
    auto split = all.find(": {", all.find("? {"));
    ASSERT_NE(split, std::string::npos);
    const std::string release = all.substr(0, split), local = all.substr(split);

    for (const char* key : {"apiUrl", "backendUrl"}) {
        SCOPED_TRACE(key);
        auto rel = page_default(release, key), dev = page_default(local, key);
        ASSERT_FALSE(rel.empty());
        ASSERT_FALSE(dev.empty());
        EXPECT_TRUE(connect_admits(release_directives(), origin_of(rel))) << rel;
        EXPECT_TRUE(connect_admits(development_directives(), origin_of(rel))) << rel;
        EXPECT_TRUE(connect_admits(development_directives(), origin_of(dev))) << dev;
    }
    // The backend's live updates travel over a secure WebSocket to the same host.
    auto backend = origin_of(page_default(release, "backendUrl"));
    EXPECT_TRUE(connect_admits(release_directives(), "wss://" + backend.substr(backend.find("://") + 3)));
    // And nothing else of the maker's domain's siblings slips in by a loose match.
    EXPECT_FALSE(connect_admits(release_directives(), "https://zelvon.example.evil.example"));
    EXPECT_FALSE(connect_admits(release_directives(), "http://127.0.0.1:8787"));
}

TEST(SecurityPolicy, ReleasePolicyText) {
    auto s = build_security_settings();
    EXPECT_EQ(s.csp,
              "default-src 'self' customprotocol: asset:; "
              "connect-src 'self' ipc: http://ipc.localhost https://api.zelvon.example https://*.zelvon.example "
              "wss://*.zelvon.example; "
              "img-src 'self' asset: http://asset.localhost data: blob:; "
              "style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; "
              "script-src 'self'; "
              "media-src 'self' blob:; "
              "object-src 'none'; "
              "base-uri 'self'; "
              "frame-ancestors 'none'");
}

TEST(SecurityPolicy, DevelopmentPolicyAddsOnlyTheLocalApi) {
    auto s = build_security_settings();
    auto rel = release_directives();
    auto dev = development_directives();
    ASSERT_EQ(rel.size(), 10u);
    ASSERT_EQ(dev.size(), 10u);
    for (std::size_t i = 0; i < rel.size(); ++i) {
        EXPECT_EQ(rel[i].name, dev[i].name);
        if (rel[i].name != "connect-src") {
            EXPECT_EQ(rel[i].sources, dev[i].sources);
        }
    }
    EXPECT_EQ(join_policy({dev[1]}),
              "connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:8787 http://localhost:8787 "
              "https://api.zelvon.example https://*.zelvon.example wss://*.zelvon.example");
    EXPECT_EQ(s.dev_csp, join_policy(dev));
    EXPECT_EQ(s.csp.find("8787"), std::string::npos);
    EXPECT_EQ(s.csp.back(), '\'');  // no semicolon after the last directive
}

TEST(SecurityPolicy, SwitchesAndPolicyInForce) {
    auto s = build_security_settings();
    EXPECT_FALSE(s.freeze_prototype);
    EXPECT_FALSE(s.disable_csp_modification);
    EXPECT_FALSE(s.asset_protocol.enabled);
    EXPECT_TRUE(s.asset_protocol.scope.empty());
    EXPECT_EQ(s.pattern, Pattern::Plain);
    EXPECT_EQ(s.capabilities, std::vector<std::string>{"default"});
    EXPECT_TRUE(s.headers.empty());
#if defined(ZELVON_FLAVOUR_LOCAL)
    EXPECT_EQ(&policy_in_force(s), &s.dev_csp);
#else
    EXPECT_EQ(&policy_in_force(s), &s.csp);
#endif
}

}  // namespace
}  // namespace zelvon::shell::context

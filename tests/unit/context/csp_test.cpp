#include <gtest/gtest.h>

#include "shell/context/csp.hpp"

namespace zelvon::shell::context {
namespace {

TEST(SecurityPolicy, ReleasePolicyText) {
    auto s = build_security_settings();
    EXPECT_EQ(s.csp,
              "default-src 'self' customprotocol: asset:; "
              "connect-src 'self' ipc: http://ipc.localhost https://dictation.zelvon.example https://*.supabase.co "
              "wss://*.supabase.co; "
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
              "https://dictation.zelvon.example https://*.supabase.co wss://*.supabase.co");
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

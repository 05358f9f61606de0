// The started application as its pages see it: the embedded page under the policy
// in force, built-in operations behind the capability, shell commands unchecked.
#include <gtest/gtest.h>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_builtins.hpp"
#include "shell/context/assets.hpp"
#include "shell/context/csp.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"

namespace zelvon {
namespace {

using nlohmann::json;

// Both resets come before the start, so each test gets a newly started application on a simulated
// platform. If run() does not return 0, the fatal check in SetUp keeps the test body from running.
class StartedApp : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        shell::reset_shell_state();
        ASSERT_EQ(shell::run(), 0);
    }
};

TEST_F(StartedApp, WindowsLoadTheEmbeddedPageUnderThePolicyInForce) {
    const auto& table = shell::context::embedded_assets();
    const auto page = sim::request_asset("index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    // The page is requested without a leading slash, while the asset table is asked with one; both
    // must lead to the same content.
    EXPECT_EQ(page.body, shell::context::asset_get(table, "/index.html"));
    const auto policy = shell::context::policy_in_force(shell::context::build_security_settings());
    const auto hashes = shell::context::asset_hashes(table, "/index.html");
    ASSERT_EQ(page.headers.size(), 1u);
    EXPECT_EQ(page.headers.front().second, shell::context::page_policy(policy, hashes));
    // The equality above would also hold if page_policy ignored the hashes, so this looks for the
    // first hash in the header itself.
    EXPECT_NE(page.headers.front().second.find(std::string(hashes.front().text)), std::string::npos);
}

TEST_F(StartedApp, PagesReachGrantedOperationsAndEveryCommand) {
    for (const char* label : {"main", "dashboard", "scratchpad"}) {
        const auto version = sim::invoke(label, "app|version", json::object());
        EXPECT_TRUE(version.ok) << label;
        EXPECT_EQ(version.value, "0.1.8");
        // window|minimize is not in the default capability, so it fails from the same windows
        // where app|version succeeds.
        EXPECT_FALSE(sim::invoke(label, "window|minimize", json::object()).ok) << label;
        EXPECT_TRUE(sim::invoke(label, "get_pill_dock_state", json::object()).ok) << label;
    }
    // A changed page origin takes the built-in operations away from the window, but shell commands
    // still answer because they do not pass through the capability.
    sim::set_page_origin("dashboard", "https://elsewhere.example");
    EXPECT_FALSE(sim::invoke("dashboard", "app|version", json::object()).ok);
    EXPECT_TRUE(sim::invoke("dashboard", "get_pill_dock_state", json::object()).ok);
}

}  // namespace
}  // namespace zelvon

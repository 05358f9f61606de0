/*
 * Drives the web view watchdog against the simulated platform and reads its effects back from the
 * simulation's counters and error lines and from the shell's global state. The fixture adds three
 * windows, attaches a watch to each and puts the shell in the middle of a dictation. A test then
 * makes a web view fail by label and numeric kind, or calls the handler directly to see its
 * result. Simulation and shell state are shared by the whole process, so both are reset before
 * windows are added.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim.hpp"
#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_webview.hpp"
#include "shell/state.hpp"
#include "shell/webview_watchdog.hpp"

namespace zelvon {
namespace {

using platform::ProcessFailedKind;

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        shell::reset_shell_state();
        for (const char* label : {"main", "dashboard", "scratchpad"}) {
            platform::WindowSpec spec;
            spec.label = label;
            sim::add_window(spec);
            shell::attach_webview_watchdog(app, *platform::get_window(app, label));
        }
        // A dictation runs and the pill has a flyout open, regions and a dock.
        shell::DICTATION_ACTIVE.exchange(true);
        // The lock is held until SetUp returns, so a failure raised by a test body finds it free.
        auto s = shell::PILL_STATE.lock();
        s->flyout_open = true;
        s->expanded = true;
        s->dock_preset = "left-center";
        s->interaction_regions = {{1, 2, 3, 4}};
        s->visual_regions = {{5, 6, 7, 8}};
    }
    int reloads(const char* label) {
        // The reload counter belongs to the simulation's shared state, so it is read under the
        // simulation's mutex and returned as a copy.
        sim::Guard g(sim::mutex());
        return sim::window(label)->reloads;
    }
    platform::AppHandle app;
};

TEST_F(Watchdog, ReactsToEachKindOfFailure) {
    struct Case {
        const char* label;
        std::int32_t kind;
        std::vector<std::string> lines;
        int restarts;
        int reloads;           // of the failing window
        bool pill_reset;       // dictation and flyout forgotten
        bool dictating = true;
    };
    const std::string hung = " is unresponsive during a dictation; not reloaded";
    const std::vector<Case> cases = {
        {"dashboard", 1, {"WebView2 renderer for dashboard failed (1); reloading"}, 0, 1, false},
        // A hung page is not reloaded under a running dictation, whichever window it is.
        {"scratchpad", 2, {"WebView2 renderer for scratchpad" + hung}, 0, 0, false},
        {"main", 2, {"WebView2 renderer for main" + hung}, 0, 0, false},
        {"scratchpad", 2, {"WebView2 renderer for scratchpad failed (2); reloading"}, 0, 1, false, false},
        {"main", 2, {"WebView2 renderer for main failed (2); reloading"}, 0, 1, true, false},
        {"main", 1, {"WebView2 renderer for main failed (1); reloading"}, 0, 1, true},
        {"main", 0, {"WebView2 browser process exited; restarting Zelvon"}, 1, 0, false},
        {"main", 6, {}, 0, 0, false},  // a GPU process
        {"dashboard", 3, {}, 0, 0, false},
        {"main", 9, {}, 0, 0, false},
        {"main", 42, {}, 0, 0, false},
        {"main", -1, {}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " kind " + std::to_string(c.kind) + (c.dictating ? " dictating" : ""));
        // Runs again for each row, so counters and error lines start from nothing and a row's
        // expectations don't depend on the rows before it.
        SetUp();
        shell::DICTATION_ACTIVE.exchange(c.dictating);
        // One handler received the event. That holds for the ignored kinds too, so their empty
        // line list means the watchdog chose to do nothing.
        EXPECT_EQ(sim::fail_webview_process(c.label, c.kind), 1);
        EXPECT_EQ(sim::stderr_lines(), c.lines);
        EXPECT_EQ(sim::restarts(), c.restarts);
        EXPECT_EQ(reloads(c.label), c.reloads);
        // For main with kind 1 this is true && !true, so dictation must have ended. For dashboard
        // with kind 1 it is true && !false, so it goes on.
        EXPECT_EQ(shell::DICTATION_ACTIVE.load(), c.dictating && !c.pill_reset);
        auto s = shell::PILL_STATE.lock();
        EXPECT_EQ(s->flyout_open, !c.pill_reset);
        // Nothing else of the pill is forgotten.
        EXPECT_TRUE(s->expanded);
        EXPECT_EQ(s->dock_preset, "left-center");
        EXPECT_EQ(s->interaction_regions.size(), 1u);
        EXPECT_EQ(s->visual_regions.size(), 1u);
    }
}

TEST_F(Watchdog, OnlyTheFirstBrowserExitRestarts) {
    // Four exits, one of them a repeat for main, give four log lines but a single restart: the
    // guard spans windows.
    for (const char* label : {"main", "dashboard", "scratchpad", "main"}) sim::fail_webview_process(label, 0);
    EXPECT_EQ(sim::restarts(), 1);
    EXPECT_EQ(sim::stderr_lines(),
              std::vector<std::string>(4, "WebView2 browser process exited; restarting Zelvon"));
}

TEST_F(Watchdog, ARendererThatFailsAgainIsReloadedAgain) {
    for (int i = 0; i < 3; ++i) sim::fail_webview_process("dashboard", 1);
    EXPECT_EQ(reloads("dashboard"), 3);
    EXPECT_EQ(sim::stderr_lines().size(), 3u);
}

TEST_F(Watchdog, TheReloadsOutcomeIsAnswered) {
    auto dashboard = platform::get_window(app, "dashboard");
    EXPECT_TRUE(shell::on_webview_process_failed(app, "dashboard", dashboard, ProcessFailedKind::RenderProcessExited).ok());
    // The injected error stays in force until clear_failure, so the handler has to pass it on as
    // its own result.
    sim::fail("reload", "page gone");
    auto failed = shell::on_webview_process_failed(app, "dashboard", dashboard, ProcessFailedKind::RenderProcessExited);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "page gone");
    // Without a sender there is nothing to reload; the pill is still reset.
    sim::clear_failure("reload");
    EXPECT_TRUE(shell::on_webview_process_failed(app, "main", std::nullopt, ProcessFailedKind::RenderProcessExited).ok());
    EXPECT_EQ(reloads("main"), 0);
    EXPECT_FALSE(shell::DICTATION_ACTIVE.load());
    EXPECT_EQ(sim::stderr_lines().back(), "WebView2 renderer for main failed (1); reloading");
}

TEST_F(Watchdog, AWatchThatCannotBeSetUpIsReported) {
    platform::WindowSpec spec;
    spec.label = "extra";
    sim::add_window(spec);
    // Set before attaching, so that the extra window never gets a watch and its later failure
    // reaches 0 handlers.
    sim::fail("on_process_failed", "no web view");
    shell::attach_webview_watchdog(app, *platform::get_window(app, "extra"));
    EXPECT_EQ(sim::stderr_lines(), std::vector<std::string>{"Could not watch WebView2 crashes: no web view"});
    EXPECT_EQ(sim::fail_webview_process("extra", 1), 0);
}

// Uses no fixture, because SetUp would already have attached watches. The windows are added as
// scratchpad, main and expected as main, scratchpad, so the order can't come from creation.
TEST(WatchdogSetup, EachExistingWindowIsWatchedInOrder) {
    sim::reset();
    for (const char* label : {"scratchpad", "main"}) {
        platform::WindowSpec spec;
        spec.label = label;
        sim::add_window(spec);
    }
    EXPECT_TRUE(shell::attach_webview_watchdogs(platform::AppHandle{}).ok());
    std::vector<std::string> watched;
    for (const auto& c : sim::calls())
        if (c.rfind("on_process_failed ", 0) == 0) watched.push_back(c);
    EXPECT_EQ(watched, (std::vector<std::string>{"on_process_failed main", "on_process_failed scratchpad"}));
    EXPECT_EQ(sim::fail_webview_process("scratchpad", 1), 1);
}

}  // namespace
}  // namespace zelvon

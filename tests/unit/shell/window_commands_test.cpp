/*
 * Checks the window commands by the exact list of platform calls they produce and by the state the
 * simulated windows end in. A command is run directly with the app handle or, in one test, invoked
 * as a page would; calls made on the main thread are logged at once, while calls from another
 * thread and close requests take effect in sim::pump(). Because the call log is compared whole,
 * tests clear it after any preparation that could add to it. The tests also pin down that a
 * missing window or a failed platform call still gives a successful result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/sim/sim.hpp"
#include "shell/commands.hpp"
#include "tests/unit/shell/pill_desktop.hpp"
#include "shell/window_commands.hpp"

namespace zelvon::shell {
namespace {

using Calls = std::vector<std::string>;

class WindowCommands : public fixtures::PillDesktop {};

// One row of the table below. The command is a std::function so that plain functions and lambdas
// that bind extra arguments, as for resize_window, fit the same column.
struct Case {
    const char* name;
    std::function<Result<void>(AppHandle)> command;
    // Besides a window label this takes the word "both", which stands for dashboard and main
    // together.
    const char* missing;  // the window removed first, or nullptr
    Calls expected;
};

TEST_F(WindowCommands, OperationsInOrderAndFallbacksToThePill) {
    // Dashboard commands fall back to main when the dashboard is gone, and do nothing when there
    // is no window left to act on; scratchpad commands have no such fallback. An empty list
    // therefore means success without a single platform call.
    const Case cases[] = {
        {"open_dashboard", open_dashboard, nullptr,
         {"show dashboard", "unminimize dashboard", "set_focus dashboard"}},
        {"open_dashboard without dashboard", open_dashboard, "dashboard",
         {"set_size_logical main 1120 740", "center main"}},
        {"open_dashboard without any", open_dashboard, "both", {}},
        {"hide_dashboard", hide_dashboard, nullptr, {"hide dashboard"}},
        {"minimize_dashboard", minimize_dashboard, nullptr, {"minimize dashboard"}},
        {"minimize_dashboard without dashboard", minimize_dashboard, "dashboard", {"minimize main"}},
        {"toggle_maximize_dashboard", toggle_maximize_dashboard, nullptr, {"maximize dashboard"}},
        {"toggle_maximize_dashboard without dashboard", toggle_maximize_dashboard, "dashboard",
         {"maximize main"}},
        {"open_scratchpad", open_scratchpad, nullptr,
         {"show scratchpad", "unminimize scratchpad", "set_focus scratchpad"}},
        {"open_scratchpad without it", open_scratchpad, "scratchpad", {}},
        {"hide_scratchpad", hide_scratchpad, nullptr, {"hide scratchpad"}},
        {"close_scratchpad", close_scratchpad, nullptr, {"hide scratchpad"}},
        {"minimize_scratchpad", minimize_scratchpad, nullptr, {"minimize scratchpad"}},
        {"toggle_maximize_scratchpad", toggle_maximize_scratchpad, nullptr, {"maximize scratchpad"}},
        {"minimize_window", minimize_window, nullptr, {"minimize main"}},
        {"minimize_window without pill", minimize_window, "main", {}},
        {"close_window", close_window, nullptr, {"request_close main"}},
        {"resize_window", [](AppHandle a) { return resize_window(a, 800, 600.5); }, nullptr,
         {"set_size_logical main 800 600.5"}},
        {"resize_window without pill", [](AppHandle a) { return resize_window(a, 800, 600); }, "main", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new desktop, which brings back windows removed by the row before.
        start(false);
        if (c.missing) {
            if (std::string(c.missing) == "both") {
                sim::remove_window("dashboard");
                sim::remove_window("main");
            } else {
                sim::remove_window(c.missing);
            }
        }
        // Drops whatever starting and removing windows logged, so that only the command's own
        // calls are compared.
        sim::clear_calls();
        EXPECT_TRUE(c.command(app).ok());
        EXPECT_EQ(sim::calls(), c.expected);
    }
}

TEST_F(WindowCommands, FailedOperationsAreDroppedAndTheRestStillSent) {
    // The failing show is the first of three steps; the two after it must still reach the window.
    sim::fail("show", "event loop gone");
    sw("dashboard").minimized = true;
    EXPECT_TRUE(open_dashboard(app).ok());
    EXPECT_FALSE(sw("dashboard").minimized);
    EXPECT_TRUE(sw("dashboard").focused);

    // A failed maximized query toggles nothing.
    sim::fail("is_maximized", "no answer");
    // With the query failing there is no state to invert, so neither maximize nor its opposite may
    // be sent.
    sim::clear_calls();
    EXPECT_TRUE(toggle_maximize_scratchpad(app).ok());
    EXPECT_TRUE(sim::calls().empty());
}

TEST_F(WindowCommands, TwoTogglesReturnToTheFirstState) {
    EXPECT_TRUE(toggle_maximize_scratchpad(app).ok());
    EXPECT_TRUE(sw("scratchpad").maximized);
    EXPECT_TRUE(toggle_maximize_scratchpad(app).ok());
    EXPECT_FALSE(sw("scratchpad").maximized);
}

TEST_F(WindowCommands, HideDashboardWithoutItDocksThePillAtItsPreset) {
    sim::remove_window("dashboard");
    EXPECT_TRUE(hide_dashboard(app).ok());
    // With no dashboard to hide, the pill is docked instead. Its x of 720 is the centred place for
    // a width of 480 on a screen 1920 wide: (1920 - 480) / 2.
    EXPECT_EQ(pill_state().dock_preset, "bottom-center");
    EXPECT_EQ(sw("main").x, 720);
    EXPECT_EQ(sw("main").y, 536);

    ASSERT_TRUE(dock_pill_position(app, "kiri").ok());
    // Moves the window without touching the stored preset, so the return to x 4 shows that the
    // command docks again from that preset.
    sw("main").x = 900;
    EXPECT_TRUE(hide_dashboard(app).ok());
    EXPECT_EQ(pill_state().dock_preset, "kiri");
    EXPECT_EQ(sw("main").x, 4);

    // A failing dock is not the command's failure.
    sim::fail_code("set_window_pos", 5);
    EXPECT_TRUE(hide_dashboard(app).ok());
}

TEST_F(WindowCommands, CloseWindowOnlyHidesThePillAfterAnswering) {
    sw("main").visible = true;
    sw("main").reloads = 0;
    // Goes through invoke, not a direct call, since the point is the order of the answer and the
    // close.
    auto answered = sim::invoke("main", "close_window", nlohmann::json::object());
    EXPECT_TRUE(answered.ok);
    EXPECT_TRUE(answered.value.is_null());
    // The close request is carried out by the event loop once the call has its answer.
    EXPECT_TRUE(sw("main").visible);
    sim::pump();
    // The window must survive: the close request ends in a hide, not in destruction or a reload.
    ASSERT_NE(sim::window("main"), nullptr);
    EXPECT_FALSE(sw("main").visible);
    EXPECT_EQ(sw("main").reloads, 0);
    EXPECT_EQ(sim::calls(), (Calls{"request_close main", "hide main"}));
}

TEST_F(WindowCommands, FromAnotherThreadTheOperationsArePostedInOrder) {
    sw("dashboard").minimized = true;
    // join() makes sure the command has finished, so an empty log afterwards means its operations
    // were queued, not that they were still to come.
    std::thread([&] { EXPECT_TRUE(open_dashboard(app).ok()); }).join();
    EXPECT_TRUE(sim::calls().empty());
    EXPECT_FALSE(sw("dashboard").visible);
    sim::pump();
    EXPECT_EQ(sim::calls(), (Calls{"show dashboard", "unminimize dashboard", "set_focus dashboard"}));
    EXPECT_TRUE(sw("dashboard").visible);
    EXPECT_FALSE(sw("dashboard").minimized);
    EXPECT_TRUE(sw("dashboard").focused);
}

TEST_F(WindowCommands, WindowModes) {
    // The lock is a temporary that ends with this statement, which leaves the state free for the
    // command to lock in turn.
    PILL_STATE.lock()->flyout_open = true;
    EXPECT_TRUE(set_window_mode(app, "dashboard").ok());
    EXPECT_FALSE(pill_state().flyout_open);
    EXPECT_EQ(sim::calls(), (Calls{"set_size_logical main 1120 740", "set_always_on_top main false",
                                   "set_resizable main true", "center main"}));
    // Remembered because switching back to pill mode must not move the window, although its width
    // shrinks from 1120 to 480.
    const std::int32_t x = sw("main").x, y = sw("main").y;
    EXPECT_EQ(x, (1920 - 1120) / 2);

    sim::clear_calls();
    EXPECT_TRUE(set_window_mode(app, "pill").ok());
    EXPECT_EQ(sim::calls(), (Calls{"set_size_logical main 480 500", "set_always_on_top main true",
                                   "set_resizable main false", "set_shadow main false"}));
    EXPECT_EQ(sw("main").width, 480u);
    EXPECT_TRUE(sw("main").always_on_top);
    EXPECT_FALSE(sw("main").resizable);
    EXPECT_FALSE(sw("main").shadow);
    EXPECT_EQ(sw("main").x, x);
    EXPECT_EQ(sw("main").y, y);

    // Mode names are compared exactly. An unknown one leaves the window alone but still closes the
    // flyout, which is why the flag is set again in each round.
    for (const char* other : {"Pill", "", "DASHBOARD"}) {
        SCOPED_TRACE(other);
        PILL_STATE.lock()->flyout_open = true;
        sim::clear_calls();
        EXPECT_TRUE(set_window_mode(app, other).ok());
        EXPECT_TRUE(sim::calls().empty());
        EXPECT_FALSE(pill_state().flyout_open);
    }

    // Without the pill window the command returns before it touches the flyout flag, and still
    // reports success.
    sim::remove_window("main");
    PILL_STATE.lock()->flyout_open = true;
    EXPECT_TRUE(set_window_mode(app, "pill").ok());
    EXPECT_TRUE(pill_state().flyout_open);
}

TEST_F(WindowCommands, StartDraggingActsOnTheCallingWindow) {
    // The qualified name switches off argument-dependent lookup, which would also consider
    // functions from the namespace of the window's type.
    EXPECT_TRUE(shell::start_dragging(win("scratchpad")).ok());
    EXPECT_EQ(sim::calls(), Calls{"start_dragging scratchpad"});
}

}  // namespace
}  // namespace zelvon::shell

/*
 * Runs the whole start-up on the simulated platform and checks what it leaves behind for the pill
 * window and the tray. A test arranges a failure if it needs one, calls run(), then reads the
 * simulator's windows, call log and stderr lines beside the shell's shared state. Both outlive a
 * single test, so the fixture resets them first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_tray.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {
namespace {

class PillStartup : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        reset_shell_state();
    }
};

TEST_F(PillStartup, ThePillStartsDockedInvisibleAndTheTrayIsShown) {
    ASSERT_EQ(run(), 0);
    const sim::SimWindow& pill = *sim::window("main");
    {
        auto s = PILL_STATE.lock();
        EXPECT_EQ(s->dock_preset, "bottom-center");
        EXPECT_EQ(s->docked_x, pill.x);
        EXPECT_EQ(s->docked_y, pill.y);
    }
    EXPECT_EQ(pill.x, (1920 - 480) / 2);
    // With a 480 by 500 window the expected corner is 720, 536: centred across 1920, its bottom
    // edge 4 px above 1040.
    EXPECT_EQ(pill.y, 1040 - 500 - 4);
    EXPECT_FALSE(pill.region.none);
    // A region that is set but empty differs from no region at all, so both checks are needed.
    EXPECT_TRUE(pill.region.rects.empty());
    EXPECT_TRUE(PILL_SHOWN_SINCE.lock()->has_value());

    // Docked before the attributes and the empty region, the tray last.
    auto calls = sim::calls();
    auto at = [&](std::string_view prefix) {
        return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_LT(at("set_window_pos main"), at("set_window_attribute main 33"));
    EXPECT_LT(at("set_window_region main"), at("set_ignore_cursor_events main"));
    EXPECT_EQ(calls.back(), "build_tray");
    ASSERT_NE(sim::tray(), nullptr);
    EXPECT_EQ(sim::tray()->menu.size(), 3u);
    EXPECT_EQ(sim::tray()->icon.has_value(), sim::description()->default_window_icon.has_value());
}

TEST_F(PillStartup, ATrayThatCannotBeBuiltEndsStartUp) {
    sim::fail("tray_icon", "no notification area");
    EXPECT_EQ(run(), EXIT_FATAL);
    auto lines = sim::stderr_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("no notification area"), std::string::npos);
}

TEST_F(PillStartup, AFailedDockDoesNotStopStartUp) {
    sim::fail_code("set_window_pos", 5);
    ASSERT_EQ(run(), 0);
    // The preset is recorded even though the window move was refused.
    EXPECT_EQ(PILL_STATE.lock()->dock_preset, "bottom-center");
    EXPECT_NE(sim::tray(), nullptr);
}

}  // namespace
}  // namespace zelvon::shell

/*
 * Places a simulated pill window on one or more monitors, runs the docking, snapping and low-level
 * move functions, and checks both where the window lands and what is recorded about it. A test
 * writes a starting position into the window, calls a command, then compares the window's
 * rectangle, PILL_STATE and the log of platform calls. The preset and target are recorded before
 * the window is moved, so state and window can differ after a failure. A test that goes on after a
 * scripted failure clears it or rebuilds the desktop first.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim.hpp"
#include "shell/commands.hpp"
#include "tests/unit/shell/pill_desktop.hpp"
#include "shell/pill_geometry.hpp"
#include "shell/window_commands.hpp"

namespace zelvon::shell {
namespace {

using fixtures::PRIMARY;

// Equality and the stream operator let EXPECT_EQ compare whole rectangles and print both on a
// mismatch.
struct Rect {
    std::int32_t x, y;
    std::uint32_t w, h;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << '(' << r.x << ',' << r.y << ' ' << r.w << 'x' << r.h << ')';
}

class PillDocking : public fixtures::PillDesktop {
protected:
    Rect pill_rect() { return {sw("main").x, sw("main").y, sw("main").width, sw("main").height}; }
    // Writes the simulated fields directly, so placing the pill logs no move and leaves its size
    // as the last dock set it.
    void put_pill_at(std::int32_t x, std::int32_t y) {
        sw("main").x = x;
        sw("main").y = y;
    }
};

// Position and size both follow from the monitor under the pill. At scale 1.5 the 480 x 500 pill
// becomes 720 x 750 with a margin of 6, so right-center gives x = 1920 + 2560 - 720 - 6 = 3754 and
// y = (1392 - 750) / 2 = 321. The cases after it expect 480 x 500 again, which shows that the size
// comes from the scale and not from the window's current size.
TEST_F(PillDocking, DocksOnTheMonitorThePillStandsOn) {
    const platform::MonitorGeometry second{1920, 0, 2560, 1440, 1920, 0, 2560, 1392, 1.5};
    const platform::MonitorGeometry left_of_primary{-1920, -300, 1920, 1080, -1920, -300, 1920, 1040, 1.0};
    sim::set_monitors({PRIMARY, second, left_of_primary});
    struct Case {
        std::int32_t start_x, start_y;
        const char* preset;
        Rect expected;
    } cases[] = {
        {100, 100, "bottom-center", {720, 536, 480, 500}},
        {100, 100, "left-center", {4, 270, 480, 500}},
        {100, 100, "kanan", {1436, 270, 480, 500}},
        {100, 100, "", {720, 536, 480, 500}},
        {2500, 100, "bottom-center", {2840, 636, 720, 750}},
        {2500, 100, "left-center", {1926, 321, 720, 750}},
        {2500, 100, "right-center", {3754, 321, 720, 750}},
        {-1500, -200, "right-center", {-484, -30, 480, 500}},
        {-1500, -200, "top-center", {-1200, 236, 480, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        put_pill_at(c.start_x, c.start_y);
        {
            // Stale values that docking has to clear. The inner scope releases the lock before the
            // command, which writes the same state.
            auto s = PILL_STATE.lock();
            s->flyout_open = true;
            s->interaction_regions = {{1, 2, 3, 4}};
        }
        auto answer = dock_pill_position(app, c.preset);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, c.preset);
        EXPECT_EQ(pill_rect(), c.expected);
        const PillState s = pill_state();
        // The preset is stored as it was passed: "kanan" stays "kanan" and an empty string stays
        // empty, even though both resolve to a place.
        EXPECT_EQ(s.dock_preset, c.preset);
        EXPECT_EQ(s.docked_x, c.expected.x);
        EXPECT_EQ(s.docked_y, c.expected.y);
        EXPECT_FALSE(s.flyout_open);
        EXPECT_TRUE(s.interaction_regions.empty());
    }
    // The last case left the pill on the monitor left of the primary, so the drag ends there: x =
    // -1920 + 4 = -1916.
    EXPECT_EQ(finish_dock_drag(app, "kiri").value(), "kiri");
    EXPECT_EQ(pill_rect(), (Rect{-1916, -30, 480, 500}));
}

TEST_F(PillDocking, MovesWithoutZOrderOrActivationChange) {
    ASSERT_TRUE(dock_pill_to_preset("bottom-center", app).ok());
    // Flags 20 is SWP_NOZORDER (4) plus SWP_NOACTIVATE (16). Comparing the whole list also proves
    // that a move which lands needs no second call.
    EXPECT_EQ(calls_starting("set_window_pos"),
              std::vector<std::string>{"set_window_pos main 720 536 480 500 flags 20"});
}

// A missing window or monitor is not an error for docking, which answers the preset it was given;
// a failed monitor query is. Snapping answers "bottom-center" in all three cases. Neither moves
// anything.
TEST_F(PillDocking, WhatTheCommandsAnswerWhenThePlaceCannotBeRead) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string dock_answer;  // "=preset" for the preset itself
        bool dock_ok;
    } cases[] = {
        {"no pill window", [] { sim::remove_window("main"); }, "=", true},
        {"monitor query fails", [] { sim::fail("current_monitor", "monitor query failed"); },
         "monitor query failed", false},
        {"no monitor at all", [] { sim::set_monitors({}); }, "=", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(false);
        put_pill_at(100, 100);
        c.arrange();
        auto docked = dock_pill_position(app, "left-center");
        EXPECT_EQ(docked.ok(), c.dock_ok);
        EXPECT_EQ(docked.ok() ? *docked : docked.error(), c.dock_answer == "=" ? "left-center" : c.dock_answer);
        c.arrange();
        EXPECT_EQ(snap_to_nearest_edge(app).value(), "bottom-center");
        EXPECT_TRUE(calls_starting("set_window_pos").empty());
        // Still the empty preset of a fresh state: without a known place nothing is recorded,
        // unlike a move that was tried and refused.
        EXPECT_EQ(pill_state().dock_preset, "");
    }
}

// The state is written before the native handle is fetched and the window moved, so both kinds of
// failure leave the new preset behind. A system code is answered as its message text, a platform
// error as it stands.
TEST_F(PillDocking, FailedMoveIsAnsweredButTheDockStaysRecorded) {
    sim::fail_code("set_window_pos", 5);
    auto r = dock_pill_position(app, "right");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Access is denied. (os error 5)");
    EXPECT_EQ(pill_state().dock_preset, "right");
    EXPECT_EQ(pill_state().docked_x, 1436.0);

    sim::clear_failure("set_window_pos");
    sim::fail("native_handle", "no native handle");
    r = dock_pill_position(app, "left");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no native handle");
    EXPECT_EQ(pill_state().dock_preset, "left");
}

TEST_F(PillDocking, MoveIsRetriedOnceWhenTheWindowLandsElsewhere) {
    const auto hwnd = sw("main").hwnd;
    // Lands elsewhere once: the second move puts it right.
    sim::displace_moves(1, 0, -40);
    // The first move lands at y = 20 - 40 = -20, the read-back differs from the request, and the
    // second move is not displaced.
    EXPECT_TRUE(set_window_pos_checked(hwnd, 10, 20, 480, 500).ok());
    EXPECT_EQ(calls_starting("set_window_pos").size(), 2u);
    EXPECT_EQ(sw("main").y, 20);

    // Kept elsewhere for good: no third attempt, still success.
    sim::clear_calls();
    sim::displace_moves(-1, 0, -40);
    EXPECT_TRUE(set_window_pos_checked(hwnd, 10, 20, 480, 500).ok());
    EXPECT_EQ(calls_starting("set_window_pos").size(), 2u);
    EXPECT_EQ(sw("main").y, -20);

    // A rectangle that cannot be read back counts as landed.
    sim::clear_calls();
    sim::fail("get_window_rect", "unreadable");
    EXPECT_TRUE(set_window_pos_checked(hwnd, 30, 40, 480, 500).ok());
    EXPECT_EQ(calls_starting("set_window_pos").size(), 1u);
    sim::clear_failure("get_window_rect");

    // A window that is gone: the system's error code.
    auto gone = set_window_pos_checked(0xdead, 0, 0, 1, 1);
    ASSERT_FALSE(gone.ok());
    // At this level the error is the bare system code; the commands above it turn it into text.
    EXPECT_EQ(gone.error(), 1400u);
}

// Near edges round down and far edges round up after scaling by 1.25: the first rectangle's right
// edge is (0.5 + 99.2) * 1.25 = 124.625, so 125, and the second one's left edge is 10.3 * 1.25 =
// 12.875, so 12. The pill itself becomes 600 x 625.
TEST_F(PillDocking, PlacementReappliesTheVisibleRectanglesAtTheMonitorsScale) {
    sim::set_monitors({{0, 0, 2400, 1350, 0, 0, 2400, 1300, 1.25}});
    PILL_STATE.lock()->visual_regions = {{0.5, 0.5, 99.2, 40.1}, {10.3, 0, 20, 8}};
    *PILL_SHOWN_SINCE.lock() = platform::now();
    ASSERT_TRUE(dock_pill_position(app, "center").ok());
    EXPECT_FALSE(sw("main").region.none);
    EXPECT_EQ(sw("main").region.rects,
              (std::vector<platform::NativeRect>{{0, 0, 125, 51}, {12, 0, 38, 10}}));
    // Applying the rectangles ends the wait for the page, so the time stamp is gone.
    EXPECT_EQ(shown_since(), std::nullopt);
    EXPECT_EQ(sim::live_regions(), 0u);
    EXPECT_EQ(pill_rect(), (Rect{(2400 - 600) / 2, (1300 - 625) / 2, 600, 625}));

    // A region the system refuses does not hold the move back.
    sim::fail_code("set_window_region", 87);
    ASSERT_TRUE(dock_pill_position(app, "left-center").ok());
    EXPECT_EQ(pill_rect(), (Rect{5, (1300 - 625) / 2, 600, 625}));
    // The system takes ownership of a region only when the call succeeds, so after a refusal the
    // caller still has to free it.
    EXPECT_EQ(sim::live_regions(), 0u);
}

TEST_F(PillDocking, SnapPicksTheNearestEdgeOfThePillsOwnMonitor) {
    const platform::MonitorGeometry left{-1920, 0, 1920, 1080, -1920, 0, 1920, 1040, 1.0};
    const platform::MonitorGeometry right{1920, 0, 1920, 1080, 1920, 0, 1920, 1040, 1.0};
    sim::set_monitors({PRIMARY, left, right});

    put_pill_at(-1000, 300);
    ASSERT_TRUE(dock_pill_position(app, "right-center").ok());
    // The pill's centre is at x = -484 + 240 = -244, 244 from the right edge of its own monitor
    // and 560 from the bottom, so the right edge wins.
    EXPECT_EQ(snap_to_nearest_edge(app).value(), "right-center");
    EXPECT_EQ(pill_rect(), (Rect{-484, 270, 480, 500}));

    put_pill_at(2500, 300);
    ASSERT_TRUE(dock_pill_position(app, "bottom-center").ok());
    EXPECT_EQ(snap_to_nearest_edge(app).value(), "bottom-center");

    // Nearest the top: answered and stored as top, placed at the bottom.
    put_pill_at(700, 5);
    // The centre is at y = 5 + 250 = 255, nearer to the top than to any other edge.
    EXPECT_EQ(snap_to_nearest_edge(app).value(), "top-center");
    EXPECT_EQ(pill_state().dock_preset, "top-center");
    EXPECT_EQ(pill_rect(), (Rect{720, 536, 480, 500}));

    // The position cannot be read: nothing docks.
    sim::clear_calls();
    sim::fail("outer_position", "no position");
    EXPECT_EQ(snap_to_nearest_edge(app).value(), "bottom-center");
    EXPECT_TRUE(calls_starting("set_window_pos").empty());

    // A failing move is what snap answers.
    sim::clear_failure("outer_position");
    sim::fail_code("set_window_pos", 1400);
    EXPECT_EQ(snap_to_nearest_edge(app).error(), "Invalid window handle. (os error 1400)");
}

}  // namespace
}  // namespace zelvon::shell

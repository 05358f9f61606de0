/*
 * Drives the dragging of the pill window between dock positions on a simulated desktop with two
 * monitors. A drag begins by stretching the invisible pill over its monitor; then the tracker runs
 * one cycle at a time, reading buttons, keys and cursor and sending an event, until release,
 * cancel or timeout docks the pill. The tests step these cycles by hand with a simulated clock, so
 * nothing waits. The shell's drag flag, pill state and cursor pass-through are shared globals,
 * which is why SetUp must run before each new drag scenario.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "pill_fixture.hpp"
#include "platform/sim/sim_app.hpp"
#include "shell/commands.hpp"
#include "shell/dock_drag.hpp"

namespace zelvon {
namespace {

using namespace std::chrono_literals;
using platform::VK_ESCAPE;
using platform::VK_LBUTTON;
using testing::MONITOR_A;
using testing::MONITOR_B;

// Adds the steps of a drag to the desktop fixture. Some tests call SetUp again inside a loop to
// begin each case from the same state.
class DockDrag : public testing::PillDesktop {
protected:
    // Cursor pass-through is switched on first so that the tests can see a drag switch it off, or
    // a failed start leave it on. The recorded calls are cleared afterwards, so that this
    // preparation does not count as part of the drag.
    void SetUp() override {
        PillDesktop::SetUp();
        (void)platform::set_ignore_cursor_events(pill(), true);
        sim::clear_calls();
    }
    // The drag as start_dock_drag begins it, with its tracker started now.
    shell::DockDragTracker begin() {
        // The result has two layers: an error, or success with an optional drag inside. Both must
        // be filled before a tracker can be made from it.
        auto drag = shell::begin_dock_drag(app);
        EXPECT_TRUE(drag.ok());
        EXPECT_TRUE(drag.ok() && drag->has_value());
        return shell::DockDragTracker{**drag, platform::now()};
    }
    // Moves the simulated clock on by one pause and runs a single cycle. True means the drag goes
    // on, false that it has ended.
    bool cycle(shell::DockDragTracker& t) {
        sim::advance(shell::DOCK_DRAG_PAUSE);
        return shell::dock_drag_cycle(t, platform::now());
    }
    // Picks the drag events out of everything sent so far, in order, and checks that they were
    // addressed to all windows.
    static std::vector<nlohmann::json> drag_events() {
        std::vector<nlohmann::json> out;
        for (const auto& e : sim::events())
            if (e.name == "zelvon://dock-drag") {
                EXPECT_EQ(e.target, "*");
                out.push_back(nlohmann::json::parse(e.payload));
            }
        return out;
    }
    // Drags with the button held to (x, y), then lets go there.
    void drop_at(shell::DockDragTracker& t, std::int32_t x, std::int32_t y) {
        key(VK_LBUTTON, true);
        cursor_at(x, y);
        EXPECT_TRUE(cycle(t));
        key(VK_LBUTTON, false);
        EXPECT_FALSE(cycle(t));
    }
    std::pair<std::int32_t, std::int32_t> pill_at() {
        auto w = pill_window();
        return {w.x, w.y};
    }
};

TEST_F(DockDrag, StartStretchesTheInvisiblePillOverItsMonitor) {
    // A rectangle is planted so that the test can tell that starting a drag removes it.
    shell::PILL_STATE.lock()->interaction_regions = {{1, 2, 3, 4}};
    auto t = begin();
    EXPECT_TRUE(shell::DOCK_DRAG_ACTIVE.load());
    auto w = pill_window();
    // The values are widened to one signed type, because position and size have different ones.
    EXPECT_EQ((std::vector<std::int64_t>{w.x, w.y, w.width, w.height}), (std::vector<std::int64_t>{0, 0, 1920, 1080}));
    // A region that exists but has no rectangles shows nothing of the window; region.none would
    // mean that no region is set and the whole window is visible.
    EXPECT_FALSE(w.region.none);
    EXPECT_TRUE(w.region.rects.empty());
    EXPECT_FALSE(w.ignore_cursor);
    EXPECT_FALSE(shell::CURSOR_PASSTHROUGH.load());
    EXPECT_TRUE(shell::PILL_STATE.lock()->interaction_regions.empty());
    EXPECT_EQ(t.drag.start_preset, "bottom-center");
    EXPECT_EQ(t.drag.start_monitor, MONITOR_A);
    EXPECT_EQ(t.drag.monitors, (std::vector<platform::MonitorGeometry>{MONITOR_A, MONITOR_B}));
    EXPECT_EQ(shell::get_pill_dock_state(), std::make_pair(true, std::string("bottom-center")));
}

// The second start reports success as well, yet it makes no platform call and starts no second
// tracker thread.
TEST_F(DockDrag, OneDragAtATime) {
    EXPECT_TRUE(shell::start_dock_drag(app).ok());
    EXPECT_EQ(sim::started_threads(), std::vector<std::string>{"dock-drag-tracker"});
    sim::clear_calls();
    EXPECT_TRUE(shell::start_dock_drag(app).ok());
    EXPECT_EQ(sim::started_threads().size(), 1u);
    EXPECT_TRUE(sim::calls().empty()) << "a second start changes nothing";
}

TEST_F(DockDrag, StartFailuresLeaveEverythingAsItWas) {
    // The monitor lookup fails first and the missing window second. After the first failure the
    // drag flag must be free again, or the second start would be taken for a repeat and report
    // success.
    sim::fail("current_monitor", "no monitor");
    auto r = shell::start_dock_drag(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Monitor unavailable");
    EXPECT_FALSE(shell::DOCK_DRAG_ACTIVE.load());
    EXPECT_TRUE(shell::CURSOR_PASSTHROUGH.load());
    EXPECT_TRUE(pill_window().ignore_cursor);
    sim::clear_failure("current_monitor");
    sim::remove_window("main");
    r = shell::start_dock_drag(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Pill window unavailable");
    EXPECT_FALSE(shell::DOCK_DRAG_ACTIVE.load());
    EXPECT_TRUE(sim::started_threads().empty());
}

// Tries both zone borders from either side and the outermost columns. Each case docks anew and
// checks the two events, the final place and the state left behind.
TEST_F(DockDrag, ReleaseDocksAtTheDropZone) {
    struct Case {
        std::int32_t x;
        std::string preset;
        std::pair<std::int32_t, std::int32_t> at;
    };
    // 30 % and 70 % of 1920 are 576 and 1344; both belong to the middle.
    const std::vector<Case> cases = {{575, "left-center", {4, 270}},    {576, "bottom-center", {720, 536}},
                                     {1344, "bottom-center", {720, 536}}, {1345, "right-center", {1436, 270}},
                                     {0, "left-center", {4, 270}},       {1919, "right-center", {1436, 270}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Begins each case afresh; otherwise the preset docked by the previous one would be the
        // start preset of the next.
        SetUp();
        shell::PILL_STATE.lock()->visual_regions = {{0, 0, 10, 10}};
        auto t = begin();
        drop_at(t, c.x, 900);
        auto events = drag_events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], nlohmann::json::parse(R"({"x":)" + std::to_string(c.x) + R"(,"y":900,"preset":")" +
                                                   c.preset + R"(","finished":false,"reveal":true})"));
        EXPECT_EQ(events[1]["preset"], c.preset);
        EXPECT_EQ(events[1]["finished"], true);
        // On the 1920 wide monitor the 480 wide pill sits 4 from the left edge, at (1920 - 480) /
        // 2 = 720 in the middle, or at 1920 - 480 - 4 = 1436 on the right.
        EXPECT_EQ(pill_at(), c.at);
        EXPECT_EQ(pill_window().width, 480u);
        EXPECT_FALSE(shell::DOCK_DRAG_ACTIVE.load());
        EXPECT_EQ(shell::get_pill_dock_state(), std::make_pair(false, c.preset));
        // Invisible until the page reports again; the old rectangles are forgotten.
        EXPECT_TRUE(shell::PILL_STATE.lock()->visual_regions.empty());
        EXPECT_FALSE(pill_window().region.none);
        EXPECT_TRUE(pill_window().region.rects.empty());
        EXPECT_FALSE(pill_window().ignore_cursor);
    }
}

// With the buttons swapped the user drags with the right-hand button, which the system
// still calls VK_RBUTTON; the left-hand one is the secondary button.
TEST_F(DockDrag, FollowsThePrimaryButtonWhenTheButtonsAreSwapped) {
    // First the right-hand button alone keeps the drag going, then the left-hand one is pressed as
    // the right-hand one is let go, so the end can come only from the primary button.
    sim::set_buttons_swapped(true);
    auto t = begin();
    key(platform::VK_RBUTTON, true);
    cursor_at(100, 900);
    EXPECT_TRUE(cycle(t)) << "the primary button is held";
    key(VK_LBUTTON, true);
    key(platform::VK_RBUTTON, false);
    EXPECT_FALSE(cycle(t)) << "the secondary button does not keep the drag";
    auto events = drag_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["finished"], false);
    EXPECT_EQ(events[1]["finished"], true);
    EXPECT_EQ(events[1]["preset"], "left-center");
}

// If the button is up before the first cycle there is no progress event, but the drop zone is
// still worked out from the cursor: 100 lies in the left third.
TEST_F(DockDrag, ButtonAlreadyReleasedSendsOnlyTheFinalEvent) {
    auto t = begin();
    cursor_at(100, 500);
    EXPECT_FALSE(cycle(t));
    auto events = drag_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["finished"], true);
    EXPECT_EQ(events[0]["preset"], "left-center");
    EXPECT_EQ(shell::PILL_STATE.lock()->dock_preset, "left-center");
}

// Each case first moves the drag to another monitor and zone, so that returning to the start
// position is a visible change.
TEST_F(DockDrag, CancelDocksAtTheStartPresetOnTheStartMonitor) {
    struct Case {
        const char* name;
        std::function<void()> cancel;
    };
    const std::vector<Case> cases = {
        {"escape", [] { key(VK_ESCAPE, true); }},
        {"unreadable cursor", [] { sim::fail_code("get_cursor_pos", 5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto t = begin();
        key(VK_LBUTTON, true);
        // 2400 of monitor B's 2560 columns is about 94 %, well past the 70 % border.
        cursor_at(1920 + 2400, 500);  // right zone of monitor B: the overlay moves there
        EXPECT_TRUE(cycle(t));
        EXPECT_EQ(pill_at(), std::make_pair(1920, 0));
        c.cancel();
        EXPECT_FALSE(cycle(t));
        auto events = drag_events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0]["preset"], "right-center");
        // The final event names the start preset, not the zone under the cursor, and the pill
        // returns to monitor A.
        EXPECT_EQ(events[1]["preset"], "bottom-center");
        EXPECT_EQ(events[1]["finished"], true);
        EXPECT_EQ(pill_at(), std::make_pair(720, 536));
        EXPECT_FALSE(shell::DOCK_DRAG_ACTIVE.load());
        // Escape is let go before the next case, since a held Escape cancels a drag in its first
        // cycle.
        key(VK_ESCAPE, false);
    }
}

TEST_F(DockDrag, EscapeHeldAtTheStartCancelsInTheFirstCycle) {
    // The text is none of the three drop zones, so finding it again after the cancel shows that
    // the start preset is handed back unchanged. The button is held as well, which leaves Escape
    // as the reason for the end.
    shell::PILL_STATE.lock()->dock_preset = "kanan";
    key(VK_ESCAPE, true);
    key(VK_LBUTTON, true);
    auto t = begin();
    cursor_at(100, 100);
    EXPECT_FALSE(cycle(t));
    auto events = drag_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["preset"], "kanan");
    EXPECT_EQ(shell::PILL_STATE.lock()->dock_preset, "kanan");
}

// The time is passed in directly to hit the limit exactly: at 60 seconds the drag still runs, one
// nanosecond later it ends. The cursor is in the left zone, but the pill goes back to its start
// preset.
TEST_F(DockDrag, MoreThanSixtySecondsEndsLikeEscape) {
    auto t = begin();
    key(VK_LBUTTON, true);
    cursor_at(100, 500);
    EXPECT_TRUE(shell::dock_drag_cycle(t, t.started + 60s));
    EXPECT_FALSE(shell::dock_drag_cycle(t, t.started + 60s + 1ns));
    auto events = drag_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["preset"], "left-center");
    EXPECT_EQ(events[1]["preset"], "bottom-center");
    EXPECT_EQ(pill_at(), std::make_pair(720, 536));
}

// Follows the reveal handshake: an event asks for a reveal while the overlay is hidden, stops
// asking once it is shown, and asks again after the move to another monitor has hidden it.
TEST_F(DockDrag, TheOverlayFollowsTheHeldCursorToAnotherMonitor) {
    auto t = begin();
    key(VK_LBUTTON, true);
    cursor_at(960, 540);
    EXPECT_TRUE(cycle(t));
    auto revealed = shell::reveal_dock_drag_overlay(app, 1920, 1080);
    ASSERT_TRUE(revealed.ok());
    EXPECT_TRUE(*revealed);
    // After the reveal the region holds one rectangle, so the overlay can be seen.
    EXPECT_TRUE(pill_window().region.none == false && pill_window().region.rects.size() == 1u);
    EXPECT_TRUE(cycle(t));
    cursor_at(1920 + 150, 300);
    EXPECT_TRUE(cycle(t));
    auto w = pill_window();
    EXPECT_EQ((std::vector<std::int64_t>{w.x, w.y, w.width, w.height}),
              (std::vector<std::int64_t>{1920, 0, 2560, 1440}));
    EXPECT_TRUE(w.region.rects.empty() && !w.region.none);
    auto events = drag_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["reveal"], true);
    EXPECT_EQ(events[1]["reveal"], false);
    EXPECT_EQ(events[2]["reveal"], true);
    // Positions are sent in the logical pixels of the monitor under the overlay. On monitor B with
    // scale 1.5 the offset (150, 300) becomes (100, 200).
    EXPECT_DOUBLE_EQ(events[2]["x"].get<double>(), 100.0);
    EXPECT_DOUBLE_EQ(events[2]["y"].get<double>(), 200.0);
    EXPECT_EQ(events[2]["preset"], "left-center");
    cursor_at(1920 + 2000, 300);
    key(VK_LBUTTON, false);
    EXPECT_FALSE(cycle(t));
    // The pill is 480 * 1.5 = 720 wide here and its margin 4 * 1.5 = 6, so x is 1920 + 2560 - 720
    // - 6 = 3754.
    EXPECT_EQ(pill_at(), std::make_pair(3754, 321));
    EXPECT_EQ(drag_events().back()["preset"], "right-center");
}

// The event position and the docking monitor may differ: the position is measured from where the
// overlay is, the docking uses the monitor under the cursor.
TEST_F(DockDrag, ReleaseOnAMonitorTheOverlayHasNotReachedDocksThere) {
    auto t = begin();
    cursor_at(1920 + 1280, 300);
    EXPECT_FALSE(cycle(t));
    // Not held: the overlay stayed on the start monitor, which the position is measured from.
    EXPECT_DOUBLE_EQ(drag_events().back()["x"].get<double>(), 3200.0);
    // The cursor is halfway across monitor B, so the pill is centred there: 1920 + (2560 - 720) /
    // 2 = 2840.
    EXPECT_EQ(pill_at(), std::make_pair(2840, 636));
    EXPECT_EQ(pill_window().width, 720u);
}

TEST_F(DockDrag, CursorOutsideEveryMonitorCountsAsTheStartMonitor) {
    auto t = begin();
    // Both monitors together end at 1920 + 2560 = 4480, so 5000 lies on neither. Measured on the
    // start monitor it is beyond the 70 % border and counts as right.
    drop_at(t, 5000, 300);
    EXPECT_EQ(drag_events().back()["preset"], "right-center");
    EXPECT_EQ(pill_at(), std::make_pair(1436, 270));
}

TEST_F(DockDrag, WithoutTheMonitorListOnlyTheStartMonitorIsKnown) {
    sim::fail("available_monitors", "no list");
    auto t = begin();
    EXPECT_EQ(t.drag.monitors, std::vector<platform::MonitorGeometry>{MONITOR_A});
    // This point would be in the left zone of monitor B. With that monitor unknown it lies to the
    // right of monitor A and docks there.
    drop_at(t, 1920 + 100, 300);
    EXPECT_EQ(drag_events().back()["preset"], "right-center");
    EXPECT_EQ(pill_at(), std::make_pair(1436, 270));
}

TEST_F(DockDrag, FailedPlacementLeavesTheWholeWindowVisibleWhereItIs) {
    auto t = begin();
    // Set after the drag has begun, so the stretching succeeds and just the docking at the end
    // fails.
    sim::fail_code("set_window_pos", 5);
    drop_at(t, 100, 300);
    EXPECT_EQ(sim::stderr_lines(), std::vector<std::string>{"Could not dock pill: Access is denied. (os error 5)"});
    auto w = pill_window();
    EXPECT_EQ(std::make_pair(w.x, w.y), std::make_pair(0, 0));
    // With the region taken away the whole window shows. An empty region would leave the user with
    // a pill that cannot be seen after a failed docking.
    EXPECT_TRUE(w.region.none);
    EXPECT_FALSE(w.ignore_cursor);
    EXPECT_FALSE(shell::CURSOR_PASSTHROUGH.load());
    EXPECT_FALSE(shell::DOCK_DRAG_ACTIVE.load());
    EXPECT_EQ(drag_events().back()["finished"], true);
}

// The docking is handed to the event loop, and here that hand-over fails. The drag still has to
// end: the flag is cleared and the final event names the drop zone, but the stored preset keeps
// its old value because nothing was docked.
TEST_F(DockDrag, WithoutTheEventLoopTheDragEndsUndocked) {
    auto t = begin();
    sim::fail("run_on_main", "event loop gone");
    drop_at(t, 100, 300);
    EXPECT_FALSE(shell::DOCK_DRAG_ACTIVE.load());
    EXPECT_EQ(drag_events().back()["finished"], true);
    EXPECT_EQ(drag_events().back()["preset"], "left-center");
    EXPECT_EQ(shell::PILL_STATE.lock()->dock_preset, "bottom-center");
}

// A window that disappears during the drag must not leave the flag set, or later starts would be
// taken for repeats.
TEST_F(DockDrag, PillGoneAtTheEndStillEndsTheDrag) {
    auto t = begin();
    key(VK_LBUTTON, false);
    sim::remove_window("main");
    EXPECT_FALSE(cycle(t));
    EXPECT_FALSE(shell::DOCK_DRAG_ACTIVE.load());
    EXPECT_EQ(drag_events().back()["finished"], true);
}

// In the other tests the cycle runs on the test's own thread and the docking is done when it
// returns. From a second thread it is posted instead and waits until the loop is pumped.
TEST_F(DockDrag, FromTheTrackerThreadTheDockingWaitsForTheEventLoop) {
    auto t = begin();
    cursor_at(1800, 500);
    key(VK_LBUTTON, false);
    bool more = true;
    std::thread tracker([&] { more = shell::dock_drag_cycle(t, t.started + 16ms); });
    // Joining before the result and the shared state are read keeps the two threads from touching
    // them at the same time.
    tracker.join();
    EXPECT_FALSE(more);
    // Posted, not yet run: the drag still counts as running and nothing is docked.
    EXPECT_EQ(shell::get_pill_dock_state(), std::make_pair(true, std::string("bottom-center")));
    EXPECT_TRUE(drag_events().empty());
    EXPECT_EQ(pill_window().width, 1920u);
    // Exactly one task was posted. Running it docks the pill, clears the flag and sends the final
    // event together.
    EXPECT_EQ(sim::pump(), 1u);
    EXPECT_EQ(shell::get_pill_dock_state(), std::make_pair(false, std::string("right-center")));
    EXPECT_EQ(pill_at(), std::make_pair(1436, 270));
    ASSERT_EQ(drag_events().size(), 1u);
    EXPECT_EQ(drag_events()[0]["finished"], true);
}

TEST_F(DockDrag, RevealNeedsTheStretchedSizeWithinTwoPixels) {
    // Asking without a drag is not an error; the answer is simply false.
    EXPECT_EQ(*shell::reveal_dock_drag_overlay(app, 1920, 1080), false) << "no drag runs";
    auto t = begin();
    struct Case {
        double w, h;
        bool revealed;
    };
    // The difference must stay below 2 in both directions: 1921.9 is 1.9 away and passes, 1922 is
    // exactly 2 away and does not.
    const std::vector<Case> cases = {{1921.9, 1080, true}, {1920, 1078.1, true}, {1922, 1080, false},
                                     {1920, 1078, false}, {480, 500, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // An earlier case may have set the flag, so it is cleared for the check below to show what
        // this call did.
        shell::DRAG_OVERLAY_REVEALED.exchange(false);
        auto r = shell::reveal_dock_drag_overlay(app, c.w, c.h);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, c.revealed);
        EXPECT_EQ(shell::DRAG_OVERLAY_REVEALED.load(), c.revealed);
    }
    // An unreadable window size is reported as an error with its text, unlike a size that does not
    // fit, which answers false.
    sim::fail("inner_size", "size unknown");
    auto failed = shell::reveal_dock_drag_overlay(app, 1920, 1080);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "size unknown");
}

TEST_F(DockDrag, RevealMeasuresInTheMonitorsLogicalPixels) {
    auto t = begin();
    key(VK_LBUTTON, true);
    cursor_at(1920 + 100, 100);
    EXPECT_TRUE(cycle(t));  // stretched over monitor B at scale 1.5
    EXPECT_FALSE(*shell::reveal_dock_drag_overlay(app, 2560, 1440));
    EXPECT_TRUE(*shell::reveal_dock_drag_overlay(app, 2560 / 1.5, 960));
}

TEST_F(DockDrag, DockStateAnswersTheFlagAndPreset) {
    EXPECT_EQ(shell::get_pill_dock_state(), std::make_pair(false, std::string("bottom-center")));
    // An empty preset is handed out as it is, with no default put in its place.
    shell::PILL_STATE.lock()->dock_preset = "";
    EXPECT_EQ(shell::get_pill_dock_state(), std::make_pair(false, std::string()));
}

}  // namespace
}  // namespace zelvon

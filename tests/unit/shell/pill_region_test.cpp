/*
 * Follows the pill's window region from the low-level setters up to the page's own calls. Showing
 * a hidden pill gives it an empty region and stamps PILL_SHOWN_SINCE; the page then reports its
 * visible rectangles, which become the region and clear the stamp. Until that happens the pill
 * does not count as visible, even if its window is. Tests therefore check the region and the stamp
 * together, and count live regions where ownership matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/sim/sim.hpp"
#include "shell/commands.hpp"
#include "tests/unit/shell/pill_desktop.hpp"
#include "shell/pill_region.hpp"

namespace zelvon::shell {
namespace {

using platform::NativeRect;
using Rects = std::vector<NativeRect>;

// The handle in pill belongs to the application that SetUp built. A test that calls start again
// must fetch it anew before using it.
class PillRegion : public fixtures::PillDesktop {
protected:
    void SetUp() override {
        PillDesktop::SetUp();
        pill = win("main");
    }
    // Looks the window up on each call and dereferences the result, so it must not be used after
    // the window was removed.
    const sim::SimRegion& region() { return sw("main").region; }
    // Sets up the waiting state, a visible window with an empty region and a running stamp,
    // without the event and the other requests that show_pill makes.
    void show_and_wait() {
        sw("main").visible = true;
        set_empty_window_region(pill);
    }
    platform::Window pill;
};

TEST_F(PillRegion, TheFourRegionStatesAndTheWaitForThePage) {
    // Simulated time moves only with sim::advance, so stamps can be compared for equality.
    const auto t0 = platform::now();
    set_empty_window_region(pill);
    EXPECT_FALSE(region().none);
    EXPECT_TRUE(region().rects.empty());
    EXPECT_EQ(shown_since(), t0);

    sim::advance(std::chrono::milliseconds(50));
    set_empty_window_region(pill);
    // A second empty region restarts the wait instead of keeping the first stamp.
    EXPECT_EQ(shown_since(), t0 + std::chrono::milliseconds(50));

    set_full_window_region(pill);
    EXPECT_EQ(region().rects, (Rects{{0, 0, 480, 500}}));
    EXPECT_EQ(shown_since(), std::nullopt);

    // Starts the stamp again, since the full region has just cleared it and the removal below
    // could not be seen to do so.
    set_empty_window_region(pill);
    remove_window_region(pill);
    EXPECT_TRUE(region().none);
    EXPECT_EQ(shown_since(), std::nullopt);

    set_empty_window_region(pill);
    set_window_region_from_rects(pill, {{0.5, 0.5, 99.2, 40.1}, {10.3, 0, 20, 8}}, 1.25);
    EXPECT_EQ(region().rects, (Rects{{0, 0, 125, 51}, {12, 0, 38, 10}}));
    // Region rectangles exclude their right and bottom edges: with a right edge of 125, column 124
    // is the last one inside.
    EXPECT_TRUE(sim::region_contains(region(), 124, 50));
    EXPECT_FALSE(sim::region_contains(region(), 125, 50));
    EXPECT_EQ(shown_since(), std::nullopt);

    // Only the accumulator went to the system; every temporary was freed, none twice.
    EXPECT_EQ(sim::live_regions(), 0u);
    EXPECT_EQ(sim::foreign_region_deletes(), 0u);
}

// The stamp may change only after the system has accepted the region. Otherwise a failed call
// would start or end the wait while the window keeps its old shape.
TEST_F(PillRegion, FailedRegionCallsChangeNothing) {
    using Op = void (*)(const platform::Window&);
    const Op empty = set_empty_window_region, full = set_full_window_region, none = remove_window_region;
    const Op rects = [](const platform::Window& w) { set_window_region_from_rects(w, {{0, 0, 10, 10}}, 1.0); };
    const struct {
        const char* name;
        Op op;
        const char* failing;
    } cases[] = {
        {"empty", empty, "native_handle"}, {"empty", empty, "create_rect_region"},
        {"empty", empty, "set_window_region"}, {"full", full, "native_handle"},
        {"full", full, "inner_size"}, {"full", full, "create_rect_region"},
        {"full", full, "set_window_region"}, {"none", none, "native_handle"},
        {"none", none, "set_window_region"}, {"rects", rects, "native_handle"},
        {"rects", rects, "create_rect_region"}, {"rects", rects, "set_window_region"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with failing " + c.failing);
        start(false);
        pill = win("main");
        // A known region to compare with: {1, 1, 2, 2} is origin and size, so its far edges are 3.
        // The call also clears the stamp, which is why the stamp is set after it.
        set_window_region_from_rects(pill, {{1, 1, 2, 2}}, 1.0);
        // Three seconds back, so that a stamp wrongly renewed with the present time would differ.
        const auto since = platform::now() - std::chrono::seconds(3);
        *PILL_SHOWN_SINCE.lock() = since;
        sim::fail_code(c.failing, 87);
        c.op(pill);
        sim::clear_failure(c.failing);
        EXPECT_FALSE(region().none);
        EXPECT_EQ(region().rects, (Rects{{1, 1, 3, 3}}));
        EXPECT_EQ(shown_since(), since);
        // What was not handed over was freed, and nothing the system owns.
        EXPECT_EQ(sim::live_regions(), 0u);
        EXPECT_EQ(sim::foreign_region_deletes(), 0u);
    }
}

// The rectangles are created one by one and merged into an accumulator, so one refusal costs one
// rectangle and the third is still merged.
TEST_F(PillRegion, ARectangleThatCannotBeCreatedIsLeftOut) {
    // The accumulator and the first rectangle are created; the second is refused.
    sim::fail_region_create_after(2);
    set_window_region_from_rects(pill, {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}}, 1.0);
    EXPECT_EQ(region().rects, (Rects{{0, 0, 10, 10}, {40, 0, 50, 10}}));
    EXPECT_EQ(sim::live_regions(), 0u);
}

// Returns before any platform call. Going on would hand over an empty accumulator and hide the
// pill.
TEST_F(PillRegion, AnEmptyListDoesNothingAtAll) {
    show_and_wait();
    const auto since = shown_since();
    sim::clear_calls();
    set_window_region_from_rects(pill, {}, 1.0);
    EXPECT_TRUE(sim::calls().empty());
    EXPECT_EQ(shown_since(), since);
    EXPECT_TRUE(region().rects.empty());
}

TEST_F(PillRegion, ShowingFromHiddenWaitsForThePage) {
    ASSERT_TRUE(show_pill(app).ok());
    EXPECT_TRUE(sw("main").visible);
    EXPECT_TRUE(sw("main").always_on_top);
    EXPECT_TRUE(region().rects.empty());
    EXPECT_FALSE(region().none);
    // The window is shown but its region is empty, so nothing can be seen yet.
    EXPECT_FALSE(is_pill_visible(pill));
    // One broadcast to all targets tells the page that it should report its rectangles.
    ASSERT_EQ(sim::events().size(), 1u);
    EXPECT_EQ(sim::events()[0].target, "*");
    EXPECT_EQ(sim::events()[0].name, "zelvon://pill-shown");
    EXPECT_EQ(sim::events()[0].payload, "null");

    // The page reports; the viewport matches the 480 x 500 window.
    ASSERT_TRUE(set_pill_interaction_regions(app, {{200, 450, 80, 40}}, {{200, 450, 80, 40}}, 480, 500).ok());
    // Origin and size become edges: 200 + 80 = 280 and 450 + 40 = 490.
    EXPECT_EQ(region().rects, (Rects{{200, 450, 280, 490}}));
    EXPECT_TRUE(is_pill_visible(pill));
    EXPECT_EQ(pill_state().visual_regions, (std::vector<InteractionRect>{{200, 450, 80, 40}}));
    EXPECT_EQ(pill_state().interaction_regions, (std::vector<InteractionRect>{{200, 450, 80, 40}}));

    // Minimised: it does not count as visible, and showing restores it.
    sw("main").minimized = true;
    EXPECT_FALSE(is_pill_visible(pill));
    ASSERT_TRUE(show_pill(app).ok());
    EXPECT_FALSE(sw("main").minimized);
}

// A pill that is already visible gets no empty region and no show request, which would make it
// flicker out until the next report. Its stored logical rectangles are scaled afresh, because the
// monitor's scale may have changed since they were applied.
TEST_F(PillRegion, ShowingAVisiblePillReappliesItsRectanglesAtTheCurrentScale) {
    sw("main").visible = true;
    PILL_STATE.lock()->visual_regions = {{10.3, 0, 20, 8}};
    sim::set_monitors({{0, 0, 2400, 1350, 0, 0, 2400, 1300, 1.25}});
    ASSERT_TRUE(show_pill(app).ok());
    EXPECT_EQ(region().rects, (Rects{{12, 0, 38, 10}}));
    // The trailing space limits the match to the show request itself.
    EXPECT_EQ(calls_starting("show "), std::vector<std::string>{});
    EXPECT_EQ(sim::events().size(), 1u);

    // Without a scale the window's own is taken as 1.0.
    sim::fail("scale_factor", "no scale");
    ASSERT_TRUE(show_pill(app).ok());
    // At 1.0 the edges are 10.3, rounded down to 10, and 30.3, rounded up to 31.
    EXPECT_EQ(region().rects, (Rects{{10, 0, 31, 8}}));
    // A visible pill without stored rectangles keeps its region.
    PILL_STATE.lock()->visual_regions.clear();
    ASSERT_TRUE(show_pill(app).ok());
    EXPECT_EQ(region().rects, (Rects{{10, 0, 31, 8}}));
    // One event for each of the three calls, although the window was visible throughout.
    EXPECT_EQ(sim::events().size(), 3u);
}

TEST_F(PillRegion, FailedQueriesFallBackAndFailedRequestsAreDropped) {
    // The pill as its page leaves it: shown with its visible region.
    ASSERT_TRUE(show_pill(app).ok());
    ASSERT_TRUE(set_pill_interaction_regions(app, {}, {{200, 450, 80, 40}}, 480, 500).ok());
    ASSERT_TRUE(is_pill_visible(pill));

    // An unanswered minimised query counts as not minimised.
    sim::fail("is_minimized", "no answer");
    EXPECT_TRUE(is_pill_visible(pill));
    // An unanswered visible query counts as not visible.
    sim::fail("is_visible", "no answer");
    EXPECT_FALSE(is_pill_visible(pill));

    // ...and showing then starts from hidden: the empty region, then the show request.
    sim::clear_calls();
    sim::clear_events();
    ASSERT_TRUE(show_pill(app).ok());
    // The empty region goes out once, so an unanswered query sends a visible pill through the
    // whole wait again.
    EXPECT_EQ(calls_starting("set_window_region"), std::vector<std::string>{"set_window_region main 0 rects redraw"});
    EXPECT_EQ(calls_starting("show main").size(), 1u);
    EXPECT_TRUE(region().rects.empty());
    EXPECT_TRUE(shown_since().has_value());
    sim::clear_failure("is_visible");
    sim::clear_failure("is_minimized");

    // Refused requests and a refused event still leave the command answering null.
    for (const char* op : {"unminimize", "show", "set_always_on_top", "emit_all"}) sim::fail(op, "refused");
    sw("main").minimized = true;
    sw("main").visible = false;
    sim::clear_events();
    ASSERT_TRUE(show_pill(app).ok());
    EXPECT_TRUE(sim::events().empty());
    // The wait was started before the refused show request and is not taken back.
    EXPECT_TRUE(shown_since().has_value());
}

// The restart is only counted here, so the command returns and can be checked; it answers success
// and not an error.
TEST_F(PillRegion, ShowPillWithoutItsWindowRestarts) {
    sim::remove_window("main");
    ASSERT_TRUE(show_pill(app).ok());
    EXPECT_EQ(sim::restarts(), 1);
    EXPECT_EQ(sim::stderr_lines(), std::vector<std::string>{"Pill window is gone; restarting Zelvon"});
}

// Rectangles measured in another viewport would cut the pill in the wrong place. Each side may
// differ by less than 2 logical pixels: 481.99 against 480 passes, 482 does not. A rejected report
// is not stored either, and the wait goes on.
TEST_F(PillRegion, VisibleRectanglesApplyOnlyForTheWindowsViewport) {
    struct Case {
        double vw, vh;
        bool applied;
    } cases[] = {
        {480, 500, true}, {481.99, 498.01, true}, {482, 500, false}, {480, 498, false}, {240, 250, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vw << 'x' << c.vh);
        start(false);
        pill = win("main");
        show_and_wait();
        apply_visual_regions(pill, {{0, 0, 10, 10}}, c.vw, c.vh);
        EXPECT_EQ(!region().rects.empty(), c.applied);
        EXPECT_EQ(pill_state().visual_regions.empty(), !c.applied);
        EXPECT_EQ(shown_since().has_value(), !c.applied);
    }
    // At 1.5 the window's 720 x 750 physical pixels are 480 x 500 logical.
    sim::set_monitors({{0, 0, 2880, 1620, 0, 0, 2880, 1560, 1.5}});
    // The physical size is set by hand to match the new scale, 480 * 1.5 and 500 * 1.5, as the
    // viewport check divides it by the scale.
    sw("main").width = 720;
    sw("main").height = 750;
    apply_visual_regions(pill, {{0.5, 0.5, 99.2, 40.1}}, 480, 500);
    // (0.5 + 99.2) * 1.5 = 149.55 and (0.5 + 40.1) * 1.5 = 60.9, both rounded up.
    EXPECT_EQ(region().rects, (Rects{{0, 0, 150, 61}}));
}

TEST_F(PillRegion, EmptyVisibleListKeepsTheInvisiblePillWaiting) {
    show_and_wait();
    // A marker value that shows whether the empty list overwrites what is stored.
    PILL_STATE.lock()->visual_regions = {{1, 1, 1, 1}};
    const auto since = shown_since();
    ASSERT_TRUE(set_pill_interaction_regions(app, {{5, 5, 5, 5}}, {}, 480, 500).ok());
    EXPECT_TRUE(region().rects.empty());
    EXPECT_EQ(shown_since(), since);
    EXPECT_EQ(pill_state().visual_regions, (std::vector<InteractionRect>{{1, 1, 1, 1}}));
    // An empty interactive list brings the built-in shapes back.
    ASSERT_TRUE(set_pill_interaction_regions(app, {}, {}, 480, 500).ok());
    EXPECT_TRUE(pill_state().interaction_regions.empty());
    // The fresh preset is empty and uses the bottom shape, which contains this point.
    EXPECT_TRUE(hit_test_pill(240, 470, pill_state()));
}

// The command still answers success, so the page sees no error, but neither list is stored and the
// wait continues.
TEST_F(PillRegion, ReportsDuringADockDragAreIgnored) {
    DOCK_DRAG_ACTIVE.exchange(true);
    show_and_wait();
    ASSERT_TRUE(set_pill_interaction_regions(app, {{0, 0, 5, 5}}, {{0, 0, 5, 5}}, 480, 500).ok());
    EXPECT_TRUE(pill_state().interaction_regions.empty());
    EXPECT_TRUE(pill_state().visual_regions.empty());
    EXPECT_TRUE(region().rects.empty());
    // The main-thread half checks again: a drag that began after the hand-over wins.
    apply_visual_regions(pill, {{0, 0, 5, 5}}, 480, 500);
    EXPECT_TRUE(region().rects.empty());
}

// The interactive rectangles are stored before the hand-over to the main thread, the visible ones
// after it. A missing window or a failed hand-over therefore loses only the visible ones.
TEST_F(PillRegion, ReportsAreStoredEvenWithoutThePillWindowOrItsMainThread) {
    sim::remove_window("main");
    ASSERT_TRUE(set_pill_interaction_regions(app, {{1, 2, 3, 4}}, {{1, 2, 3, 4}}, 480, 500).ok());
    EXPECT_EQ(pill_state().interaction_regions.size(), 1u);
    EXPECT_TRUE(pill_state().visual_regions.empty());

    start(false);
    sim::fail("run_on_main", "event loop closed");
    auto r = set_pill_interaction_regions(app, {{1, 2, 3, 4}}, {{1, 2, 3, 4}}, 480, 500);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "event loop closed");
    EXPECT_EQ(pill_state().interaction_regions.size(), 1u);
}

TEST_F(PillRegion, ReportsFromAnotherThreadApplyOnTheMainThread) {
    sw("main").visible = true;
    std::thread([&] {
        EXPECT_TRUE(set_pill_interaction_regions(app, {}, {{0, 0, 10, 10}}, 480, 500).ok());
    }).join();
    // The command has returned success, but its second half is queued until the main thread pumps.
    // Called on the main thread, as in the other tests, it applies at once.
    EXPECT_TRUE(pill_state().visual_regions.empty());
    sim::pump();
    EXPECT_EQ(region().rects, (Rects{{0, 0, 10, 10}}));
}

TEST_F(PillRegion, FlyoutExpandedAndPassthroughCommands) {
    ASSERT_TRUE(dock_pill_position(app, "kanan").ok());
    // The answer is the stored preset, from which the page learns on which side the pill is
    // docked.
    EXPECT_EQ(open_pill_flyout(app).value(), "kanan");
    EXPECT_TRUE(pill_state().flyout_open);
    EXPECT_TRUE(sw("main").focusable);
    ASSERT_TRUE(close_pill_flyout(app).ok());
    EXPECT_FALSE(pill_state().flyout_open);
    EXPECT_FALSE(sw("main").focusable);

    ASSERT_TRUE(set_pill_expanded(true).ok());
    EXPECT_TRUE(pill_state().expanded);
    // One call from opening and one from closing; the expanded flag changes state without touching
    // the window.
    EXPECT_TRUE(calls_starting("set_focusable").size() == 2);

    ASSERT_TRUE(set_cursor_passthrough(app, false).ok());
    EXPECT_FALSE(sw("main").ignore_cursor);
    EXPECT_FALSE(CURSOR_PASSTHROUGH.load());
    // A refused request still records the wish.
    sim::fail("set_ignore_cursor_events", "refused");
    ASSERT_TRUE(set_cursor_passthrough(app, true).ok());
    EXPECT_TRUE(CURSOR_PASSTHROUGH.load());

    ASSERT_TRUE(hide_pill(app).ok());
    EXPECT_EQ(calls_starting("hide main").size(), 1u);
}

TEST_F(PillRegion, PillCommandsWithoutThePillWindow) {
    sim::remove_window("main");
    EXPECT_EQ(open_pill_flyout(app).value(), "");
    EXPECT_TRUE(pill_state().flyout_open);
    ASSERT_TRUE(close_pill_flyout(app).ok());
    EXPECT_FALSE(pill_state().flyout_open);
    ASSERT_TRUE(hide_pill(app).ok());
    // Set to the opposite of the request below, so that a write would show. Without a window the
    // wish is not recorded, whereas a refused request does record it.
    CURSOR_PASSTHROUGH.exchange(true);
    ASSERT_TRUE(set_cursor_passthrough(app, false).ok());
    EXPECT_TRUE(CURSOR_PASSTHROUGH.load());
    EXPECT_TRUE(sim::calls().empty());
}

}  // namespace
}  // namespace zelvon::shell

namespace zelvon::shell {
namespace {

// The page's calls, as they arrive through the dispatcher.
TEST_F(PillRegion, PageCallsReachTheBodies) {
    // Arguments arrive as JSON under the names the page uses, and the answer is JSON as well.
    auto docked = sim::invoke("main", "dock_pill_position", {{"preset", "kanan"}});
    ASSERT_TRUE(docked.ok);
    EXPECT_EQ(docked.value, "kanan");
    EXPECT_EQ(sw("main").x, 1436);
    // An explicit empty object, because a default-constructed nlohmann value is null.
    EXPECT_EQ(sim::invoke("main", "open_pill_flyout", nlohmann::json::object()).value, "kanan");

    ASSERT_TRUE(sim::invoke("main", "show_pill", nlohmann::json::object()).ok);
    // A rectangle may be an array of four numbers or an object with named fields, and one list may
    // mix both forms.
    auto reported = sim::invoke("main", "set_pill_interaction_regions",
                                {{"regions", {{0, 0, 10, 10}, {{"x", 20}, {"y", 0}, {"width", 5}, {"height", 5}}}},
                                 {"visualRegions", {{200, 450, 80, 40}}},
                                 {"viewportWidth", 480},
                                 {"viewportHeight", 500}});
    ASSERT_TRUE(reported.ok) << reported.value;
    EXPECT_TRUE(reported.value.is_null());
    EXPECT_EQ(pill_state().interaction_regions.size(), 2u);
    EXPECT_EQ(region().rects, (Rects{{200, 450, 280, 490}}));
    EXPECT_TRUE(is_pill_visible(pill));

    // The pill stands at (1436, 270), so its centre is 244 from the right edge and 560 from the
    // bottom. Snapping answers the full preset name where docking had kept the alias.
    EXPECT_EQ(sim::invoke("main", "snap_to_nearest_edge", nlohmann::json::object()).value, "right-center");
}

}  // namespace
}  // namespace zelvon::shell

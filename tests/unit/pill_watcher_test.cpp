/*
 * Checks the pill watcher against a simulated desktop and clock: Escape handling, the
 * announce-then-reload watchdog, following the cursor across monitors, and hover click-through,
 * plus the lookup of the nearest monitor. Tests set shell globals and simulated input, run watcher
 * cycles by hand, then read back the events, window state and stderr lines that resulted. One
 * fixture steps at a fixed pause, so expected times fall on multiples of 16 ms; the other goes
 * through the real wait, so they fall exactly on deadlines. The watcher state carries over from
 * cycle to cycle within a test, so the order of cursor moves, key changes and cycles matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "pill_fixture.hpp"
#include "shell/pill_region.hpp"
#include "shell/pill_watcher.hpp"
#include "zelvon/platform/nearest_monitor.hpp"

namespace zelvon {
namespace {

using namespace std::chrono_literals;
using platform::VK_ESCAPE;
using Ms = std::chrono::milliseconds;

// Steps the watcher at its fixed pause without waiting for input. Cycles run on the test's own
// thread, which the simulation treats as the main one, so window changes take effect before
// cycle() returns.
class PillWatcher : public testing::PillDesktop {
protected:
    void SetUp() override {
        // The base resets the simulation and the shell globals first; the watcher state must come
        // after it, as it is built from the simulated time.
        PillDesktop::SetUp();
        state = shell::pill_watcher_state(platform::now());
    }
    // One pause and one cycle, as the thread runs them.
    void cycle() {
        // The clock moves before the cycle, so anything due after d ms happens at the first
        // multiple of 16 at or past d: 1500 ms is noticed at 1504.
        sim::advance(shell::PILL_WATCHER_PAUSE);
        shell::pill_watcher_cycle(app, state, platform::now());
    }
    void cycles(int n) {
        for (int i = 0; i < n; ++i) cycle();
    }
    // The cycle after the release lets the watcher see the key up; without it a second call would
    // look like one long hold and do nothing.
    void press_escape() {
        key(VK_ESCAPE, true);
        cycle();
        key(VK_ESCAPE, false);
        cycle();
    }
    int reloads() { return pill_window().reloads; }

    // What the shown-pill watchdog did and when, in ms since `since`.
    struct Timeline {
        std::vector<long> announcements, reloads;
    };
    // Runs cycles until the span is over and stamps what each one caused with the time after it.
    // The last cycle may end up to one pause late: a span of 1100 ms ends at 1104.
    Timeline watch_for(std::chrono::milliseconds span, platform::Instant since) {
        Timeline t;
        // Starts at zero, unlike the reload count, so an announcement sent before the call would
        // be stamped with the first cycle's time. Callers begin with none sent.
        std::size_t heard = 0;
        int reloaded = reloads();
        auto end = platform::now() + span;
        while (platform::now() < end) {
            cycle();
            long at = std::chrono::duration_cast<Ms>(platform::now() - since).count();
            auto shown = sent("zelvon://pill-shown");
            for (; heard < shown.size(); ++heard) {
                EXPECT_EQ(shown[heard], "main null");
                t.announcements.push_back(at);
            }
            for (; reloaded < reloads(); ++reloaded) t.reloads.push_back(at);
        }
        return t;
    }

    // Holds what must survive between cycles, such as the times of the last monitor check and the
    // last announcement.
    shell::PillWatcherState state;
};

// The thread as it runs: a wait for input up to the deadline, its pause, a cycle.
class IdlePillWatcher : public PillWatcher {
protected:
    // Like watch_for, but the wait moves the clock, so times land on deadlines and not on a 16 ms
    // grid. It returns the number of cycles, which shows how often the thread woke. A wait begun
    // before the end may run past it.
    int waited_cycles_until(platform::Instant end, platform::Instant since, std::vector<long>& announcements,
                            std::vector<long>& reloaded) {
        int n = 0;
        std::size_t heard = sent("zelvon://pill-shown").size();
        int seen_reloads = reloads();
        while (platform::now() < end) {
            shell::pill_watcher_wait(app, state);
            shell::pill_watcher_cycle(app, state, platform::now());
            ++n;
            long at = std::chrono::duration_cast<Ms>(platform::now() - since).count();
            for (auto shown = sent("zelvon://pill-shown"); heard < shown.size(); ++heard) announcements.push_back(at);
            for (; seen_reloads < reloads(); ++seen_reloads) reloaded.push_back(at);
        }
        return n;
    }
};

TEST_F(IdlePillWatcher, DeadlinesOnlyWhileAVisiblePillHasATimedDuty) {
    set_visible(false);
    shell::mark_pill_shown(true);
    EXPECT_EQ(shell::pill_watcher_deadline(app, state), std::nullopt);
    set_visible(true);
    // Visible but not marked as waiting, the pill leaves just the monitor check to be timed.
    shell::mark_pill_shown(false);
    auto check = state.last_monitor_check;
    EXPECT_EQ(shell::pill_watcher_deadline(app, state), check + 150ms);
    state.last_monitor_check = check + 10s;  // the announcement comes first
    shell::mark_pill_shown(true);
    auto since = shell::PILL_SHOWN_SINCE.lock()->value();
    EXPECT_EQ(shell::pill_watcher_deadline(app, state), since + 1500ms);
    // The next slot is the later of 1.5 s after showing and 1 s after the last announcement: here
    // 3 s beats 1.5 s.
    state.last_announcement = since + 2s;
    EXPECT_EQ(shell::pill_watcher_deadline(app, state), since + 3s);
}

TEST_F(IdlePillWatcher, SleepingUntilDueKeepsTheWatchdogsTimeline) {
    shell::mark_pill_shown(true);
    auto since = platform::now();
    std::vector<long> announcements, reloaded;
    // After the reload at 6500 the wait starts afresh, so the next slot is 6500 + 1500 = 8000. As
    // 8000 is still before 8500, one more wait runs to 9000.
    int n = waited_cycles_until(since + 8500ms, since, announcements, reloaded);
    // The last wait, begun before the end, runs on to the next slot.
    EXPECT_EQ(announcements, (std::vector<long>{1500, 2500, 3500, 4500, 5500, 8000, 9000}));
    EXPECT_EQ(reloaded, std::vector<long>{6500});
    // One monitor check finds the pill in place; then only the watchdog's slots wake the
    // thread, not a cycle each 16 ms nor a check each 150 ms.
    EXPECT_LE(n, 12);
}

TEST_F(IdlePillWatcher, AWaitThatRunsToItsDeadlineEndsThereWithoutThePause) {
    set_visible(true);
    shell::pill_watcher_wait(app, state);  // the change of the pill ends the first wait at once
    auto due = shell::pill_watcher_deadline(app, state);
    ASSERT_TRUE(due);
    ASSERT_GT(*due, platform::now());
    // Nothing changes during this wait, so it lasts until the deadline; a pause added on top would
    // put the clock 16 ms past it.
    shell::pill_watcher_wait(app, state);
    EXPECT_EQ(platform::now(), *due);
}

TEST_F(IdlePillWatcher, InputIsSeenOnePauseLaterAndShowingThePillWakesTheWait) {
    set_visible(false);
    int wakes = sim::input_wakes();
    // Dismissal depends on the open flyout and not on visibility, so Escape gets through here
    // although the window is hidden.
    shell::PILL_STATE.lock()->flyout_open = true;
    shell::pill_watcher_wait(app, state);  // nothing pending: no deadline
    EXPECT_EQ(sim::input_waits().back(), std::nullopt);
    key(VK_ESCAPE, true);
    auto t = platform::now();
    shell::pill_watcher_wait(app, state);
    shell::pill_watcher_cycle(app, state, platform::now());
    // A wait ended by input still takes the pause, so the cycle that reads the key runs 16 ms
    // after the press.
    EXPECT_EQ(platform::now() - t, shell::PILL_WATCHER_PAUSE);
    EXPECT_EQ(sent("zelvon://pill-dismiss"), std::vector<std::string>{"main null"});
    set_visible(true);
    shell::show_pill_window(app, pill());
    // The count was taken at the start, so neither the key press nor the direct change of
    // visibility added a wake; showing the pill through the shell did.
    EXPECT_EQ(sim::input_wakes(), wakes + 1);
}

TEST_F(IdlePillWatcher, APillFoundInPlaceSleepsUntilTheDesktopOrTheCursorChanges) {
    cursor_at(500, 500);
    sim::advance(150ms);
    // Run off the main thread, a needed move would be queued for it; the empty pump below shows
    // that the check alone settled the matter.
    std::thread first([&] { shell::pill_watcher_cycle(app, state, platform::now()); });
    first.join();
    EXPECT_EQ(sim::pump(), 0u) << "a pill in place is left alone without the main thread";
    EXPECT_EQ(shell::pill_watcher_deadline(app, state), std::nullopt);
    shell::pill_watcher_wait(app, state);
    shell::pill_watcher_cycle(app, state, platform::now());
    EXPECT_EQ(shell::pill_watcher_deadline(app, state), std::nullopt);

    // Each thing the check reads brings the next check back: the pill moved by someone
    // else, another preset, the cursor moved on the same monitor.
    const std::vector<std::function<void()>> changes = {
        [&] { place_pill(10, 10, 480, 500); },
        [&] { shell::PILL_STATE.lock()->dock_preset = "left-center"; },
        [&] { cursor_at(600, 400); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        EXPECT_EQ(shell::pill_watcher_deadline(app, state), state.last_monitor_check + 150ms);
        // Two rounds are run so that the check comes due and its result is settled before the
        // deadline is expected to be gone again.
        shell::pill_watcher_wait(app, state);
        shell::pill_watcher_cycle(app, state, platform::now());
        shell::pill_watcher_wait(app, state);
        shell::pill_watcher_cycle(app, state, platform::now());
        EXPECT_EQ(shell::pill_watcher_deadline(app, state), std::nullopt);
    }
    // 270 is (1040 - 500) / 2, centred in the work area and not in the full 1080 height.
    EXPECT_EQ(pill_window().x, 4);  // docked at the left centre of monitor A
    EXPECT_EQ(pill_window().y, 270);
    // The moved pill and the new preset each cause a re-dock; the cursor moving within monitor A
    // causes a check but no move.
    EXPECT_EQ(sent("zelvon://pill-monitor-changed").size(), 2u);
}

TEST(PillWatcherFormat, ElapsedTime) {
    // The fraction is written to the nanosecond with trailing zeros dropped, and the point goes
    // too when nothing follows it: 100 ns past 61 s gives 61.0000001s.
    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
        {6544ms, "6.544s"}, {6s, "6s"}, {1ns, "0.000000001s"}, {61s + 100ns, "61.0000001s"}, {0ns, "0s"},
        {1500ms, "1.5s"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(shell::format_elapsed(d), text);
}

// The watcher acts on the change from up to down, so the four further cycles with the key held add
// no event.
TEST_F(PillWatcher, EscapeHeldDownActsOnce) {
    shell::PILL_STATE.lock()->flyout_open = true;
    key(VK_ESCAPE, true);
    cycles(5);
    EXPECT_EQ(sent("zelvon://pill-dismiss"), std::vector<std::string>{"main null"});
}

// One press does one thing: the first clears the dictation flag and leaves the flyout open, so the
// second finds no dictation and dismisses.
TEST_F(PillWatcher, EscapeCancelsTheDictationBeforeItDismisses) {
    shell::PILL_STATE.lock()->flyout_open = true;
    shell::DICTATION_ACTIVE.exchange(true);
    press_escape();
    EXPECT_EQ(sent("zelvon://recording-command"), std::vector<std::string>{"main \"cancel\""});
    EXPECT_TRUE(sent("zelvon://pill-dismiss").empty());
    EXPECT_FALSE(shell::DICTATION_ACTIVE.load());
    press_escape();
    EXPECT_EQ(sent("zelvon://pill-dismiss"), std::vector<std::string>{"main null"});
    EXPECT_EQ(sent("zelvon://recording-command").size(), 1u);
}

TEST_F(PillWatcher, EscapeDismissesOnlyAnOpenOrExpandedPill) {
    press_escape();
    EXPECT_TRUE(sim::events().empty());
    shell::PILL_STATE.lock()->expanded = true;
    press_escape();
    EXPECT_EQ(sent("zelvon://pill-dismiss"), std::vector<std::string>{"main null"});
}

// The press is used up while the drag blocks it. If it were merely postponed, ending the drag with
// the key still down would cancel the dictation.
TEST_F(PillWatcher, EscapeBegunDuringADockDragIsNeverActedOn) {
    shell::PILL_STATE.lock()->flyout_open = true;
    shell::DICTATION_ACTIVE.exchange(true);
    shell::DOCK_DRAG_ACTIVE.exchange(true);
    key(VK_ESCAPE, true);
    cycles(3);
    shell::DOCK_DRAG_ACTIVE.exchange(false);
    cycles(3);  // the drag is over, the key still held
    EXPECT_TRUE(sim::events().empty());
    EXPECT_TRUE(shell::DICTATION_ACTIVE.load());
    key(VK_ESCAPE, false);
    cycle();
    press_escape();
    EXPECT_EQ(sent("zelvon://recording-command"), std::vector<std::string>{"main \"cancel\""});
}

TEST_F(PillWatcher, WaitingPillIsAnnouncedThenReloadedOncePerMinute) {
    cycles(300);  // the watcher has been running for a while
    shell::mark_pill_shown(true);
    auto shown_at = platform::now();
    Timeline t = watch_for(70s, shown_at);

    // Announced at 1.5 s, then about once a second, until the wait passes 6 s.
    ASSERT_GE(t.announcements.size(), 6u);
    // 1500 ms rounds up to 94 cycles, 1504 ms; each later second rounds up to 63 cycles, 1008 ms.
    EXPECT_EQ(std::vector<long>(t.announcements.begin(), t.announcements.begin() + 5),
              (std::vector<long>{1504, 2512, 3520, 4528, 5536}));
    // The next slot reloads instead of announcing, and a minute passes before the next one.
    ASSERT_EQ(t.reloads.size(), 2u);
    // At 5536 the wait is still under 6 s; the next slot, 5536 + 1008 = 6544, is the first beyond
    // it.
    EXPECT_EQ(t.reloads[0], 6544);
    // Slots after the reload come at 1504 + 1008k. The one at 59968 ms falls short of a minute, so
    // the reload takes the next, at 60976: 6544 + 60976 = 67520.
    EXPECT_EQ(t.reloads[1], 67520);
    EXPECT_EQ(sim::stderr_lines(), (std::vector<std::string>{
                                       "Pill stayed invisible for 6.544s; reloading its WebView",
                                       "Pill stayed invisible for 60.976s; reloading its WebView"}));
    // After a reload the wait starts again: the first announcement comes 1.5 s later.
    EXPECT_EQ(t.announcements[5], 6544 + 1504);
    for (std::size_t i = 6; i < t.announcements.size(); ++i) {
        long step = t.announcements[i] - t.announcements[i - 1];
        // The gap across the second reload is longer, 1008 + 1504 = 2512 ms, because the reload
        // takes one slot and restarts the wait.
        if (t.announcements[i - 1] < t.reloads[1] && t.announcements[i] > t.reloads[1]) continue;
        EXPECT_EQ(step, 1008) << "announcement " << i;
    }
    // A slot either announces or reloads, so the two must not share a cycle.
    for (long r : t.reloads)
        for (long a : t.announcements) EXPECT_NE(a, r);
}

TEST_F(PillWatcher, NoReloadDuringADictation) {
    shell::DICTATION_ACTIVE.exchange(true);
    cycles(100);
    shell::mark_pill_shown(true);
    Timeline t = watch_for(20s, platform::now());
    EXPECT_TRUE(t.reloads.empty());
    EXPECT_TRUE(sim::stderr_lines().empty());
    // With no reload to restart the wait, slots run from 1504 in steps of 1008, and 1504 + 18 *
    // 1008 = 19648 is the last within 20 s: 19 in all.
    EXPECT_EQ(t.announcements.size(), 19u);
}

TEST_F(PillWatcher, HiddenPillIsNeitherAnnouncedNorReloaded) {
    set_visible(false);
    shell::mark_pill_shown(true);
    Timeline t = watch_for(10s, platform::now());
    EXPECT_TRUE(t.announcements.empty());
    EXPECT_TRUE(t.reloads.empty());
}

TEST_F(PillWatcher, NothingDuringTheWatchersFirstSecond) {
    shell::mark_pill_shown(true);
    sim::advance(10s);  // long waiting already when the watcher starts
    // A fresh state counts its first second from now, so the ten seconds already waited cause
    // nothing at once. The first slot, at 63 * 16 = 1008 ms, finds the wait beyond 6 s and reloads
    // without announcing.
    state = shell::pill_watcher_state(platform::now());
    Timeline t = watch_for(1100ms, state.last_announcement);
    EXPECT_TRUE(t.announcements.empty());
    EXPECT_EQ(t.reloads, std::vector<long>{1008});
}

TEST_F(PillWatcher, CursorOnAnotherMonitorReDocksThePillWithinOneCycle) {
    // Cleared beforehand so that the check below proves the re-dock itself turns click-through
    // back on.
    shell::CURSOR_PASSTHROUGH.exchange(false);
    cursor_at(500, 500);
    // This cycle records monitor A as the cursor's monitor; the next can then see the change and
    // act without waiting for the 150 ms check.
    cycle();
    cursor_at(3000, 700);  // monitor B
    cycle();
    auto w = pill_window();
    // At scale 1.5 the pill is 720 x 750, so x = 1920 + (2560 - 720) / 2 = 2840. Its bottom gap of
    // 4 scales to 6, so y = 1392 - 750 - 6 = 636.
    EXPECT_EQ(w.x, 2840);
    EXPECT_EQ(w.y, 636);
    EXPECT_EQ(w.width, 720u);
    EXPECT_EQ(w.height, 750u);
    EXPECT_FALSE(w.focusable);
    EXPECT_TRUE(w.ignore_cursor);
    EXPECT_TRUE(shell::CURSOR_PASSTHROUGH.load());
    EXPECT_EQ(sent("zelvon://pill-monitor-changed"), std::vector<std::string>{"* null"});
    EXPECT_EQ(shell::PILL_STATE.lock()->dock_preset, "bottom-center");
}

TEST_F(PillWatcher, FromTheWatcherThreadTheReDockRunsOnTheMainThread) {
    cursor_at(500, 500);
    cycle();
    cursor_at(3000, 700);  // monitor B
    sim::advance(shell::PILL_WATCHER_PAUSE);
    std::thread watcher([&] { shell::pill_watcher_cycle(app, state, platform::now()); });
    watcher.join();
    // Handed over, not yet run: the pill is still where it was.
    EXPECT_EQ(pill_window().x, 720);
    EXPECT_TRUE(sent("zelvon://pill-monitor-changed").empty());
    // The one queued task is the re-dock; the move and its event both belong to it.
    EXPECT_EQ(sim::pump(), 1u);
    EXPECT_EQ(pill_window().x, 2840);
    EXPECT_EQ(sent("zelvon://pill-monitor-changed"), std::vector<std::string>{"* null"});
}

TEST_F(PillWatcher, SameMonitorIsCheckedEvery150msAndLeftAloneWhenInPlace) {
    cursor_at(500, 500);
    cycles(60);
    EXPECT_TRUE(sent("zelvon://pill-monitor-changed").empty());
    // Moved away by someone else: put back at the next check.
    place_pill(10, 10, 480, 500);
    int n = 0;
    while (sent("zelvon://pill-monitor-changed").empty() && n < 20) cycle(), ++n;
    // Checks happen on cycle boundaries, so 150 ms becomes ten cycles, 160 ms, at most.
    EXPECT_LE(n * 16, 150 + 16);
    EXPECT_EQ(pill_window().x, 720);
    EXPECT_EQ(pill_window().y, 536);
}

TEST_F(PillWatcher, HiddenPillDoesNotFollowTheCursor) {
    set_visible(false);
    cursor_at(500, 500);
    cycle();
    cursor_at(3000, 700);
    cycles(20);
    EXPECT_EQ(pill_window().x, 720);
    EXPECT_TRUE(sent("zelvon://pill-monitor-changed").empty());
}

TEST_F(PillWatcher, FailedFollowIsReported) {
    // The failure is set before both calls: the first succeeds because a pill in place needs no
    // native handle, the second needs one to move and reports the error without sending the event.
    sim::fail("native_handle", "no handle");
    shell::follow_cursor_monitor(app, pill());
    EXPECT_TRUE(sim::stderr_lines().empty()) << "the pill is in place: nothing to do";
    cursor_at(3000, 700);
    shell::follow_cursor_monitor(app, pill());
    EXPECT_EQ(sim::stderr_lines(), std::vector<std::string>{"Could not follow cursor monitor: no handle"});
    EXPECT_TRUE(sent("zelvon://pill-monitor-changed").empty());
}

TEST_F(PillWatcher, FollowLeavesThePillAloneDuringADragOrOffEveryMonitor) {
    shell::DOCK_DRAG_ACTIVE.exchange(true);
    cursor_at(3000, 700);
    shell::follow_cursor_monitor(app, pill());
    EXPECT_EQ(pill_window().x, 720);
    shell::DOCK_DRAG_ACTIVE.exchange(false);
    // This point is on neither monitor. The pill is put out of place first, so falling back to a
    // nearby monitor would show as a move.
    cursor_at(-50, -50);
    place_pill(10, 10, 480, 500);
    shell::follow_cursor_monitor(app, pill());
    EXPECT_EQ(pill_window().x, 10);
    EXPECT_TRUE(sim::events().empty());
}

TEST_F(PillWatcher, HoverOverTheBuiltInShapeMakesThePillClickable) {
    struct Case {
        std::int32_t x, y;
        bool clickable;
    };
    // The collapsed bottom pill's shape is x 208 to 272, y 458 to 488 of the window.
    const std::vector<Case> cases = {{720 + 240, 536 + 470, true}, {720 + 208, 536 + 458, true},
                                     {720 + 207, 536 + 470, false}, {720 + 240, 536 + 489, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Each case starts from a fresh desktop, since a clickable result would otherwise leave
        // click-through off for the next one.
        SetUp();
        (void)platform::set_ignore_cursor_events(pill(), true);
        cursor_at(c.x, c.y);
        cycle();
        EXPECT_EQ(pill_window().ignore_cursor, !c.clickable);
        EXPECT_EQ(shell::CURSOR_PASSTHROUGH.load(), !c.clickable);
    }
}

TEST_F(PillWatcher, HoverUsesThePillsScaleAndStoredRegions) {
    cursor_at(500, 500);
    cycle();
    cursor_at(3000, 700);
    cycle();  // now docked on monitor B at (2840, 636), scale 1.5
    ASSERT_TRUE(shell::CURSOR_PASSTHROUGH.load());
    shell::PILL_STATE.lock()->interaction_regions = {{10, 10, 20, 20}};
    // 45 physical pixels / 1.5 = 30, which is 10 + 20, so a region's far edge counts as inside.
    // Without the scaling, 45 would miss it.
    cursor_at(2840 + 45, 636 + 45);  // (30, 30) logical: on the far corner
    cycle();
    EXPECT_FALSE(shell::CURSOR_PASSTHROUGH.load());
    EXPECT_FALSE(pill_window().ignore_cursor);
}

TEST_F(PillWatcher, HoverDoesNothingWhileThePillTakesClicks) {
    // The shell's flag and the window are made to disagree on purpose: hover goes by the flag, so
    // the window stays as it was even with the cursor over the shape.
    shell::CURSOR_PASSTHROUGH.exchange(false);
    (void)platform::set_ignore_cursor_events(pill(), true);
    cursor_at(720 + 240, 536 + 470);
    cycle();
    EXPECT_TRUE(pill_window().ignore_cursor);
}

TEST_F(PillWatcher, OnlyEscapeIsWatchedDuringADockDrag) {
    shell::DOCK_DRAG_ACTIVE.exchange(true);
    shell::mark_pill_shown(true);
    cursor_at(500, 500);
    cycle();
    cursor_at(720 + 240, 536 + 470);
    // 600 cycles are 9.6 s, past both the 1.5 s announcement and the 6 s reload, with the cursor
    // over the clickable shape, so each of these duties would have shown.
    cycles(600);
    EXPECT_TRUE(sim::events().empty());
    EXPECT_EQ(reloads(), 0);
    EXPECT_TRUE(shell::CURSOR_PASSTHROUGH.load());
}

}  // namespace
}  // namespace zelvon

namespace zelvon {
namespace {

TEST(NearestMonitor, HoldingOrNearest) {
    const std::vector<platform::MonitorGeometry> ms = {testing::MONITOR_A, testing::MONITOR_B};
    struct Case {
        platform::Point p;
        platform::Hmonitor monitor;
    };
    // Right and bottom edges are exclusive: x 1919 belongs to A, 1920 to B. Outside both, distance
    // decides: (1000, 1300) is 221 below A but 920 left of B, while (1919, 1300) is 1 from B.
    const std::vector<Case> cases = {{{0, 0}, 1},       {{1919, 1079}, 1}, {{1920, 0}, 2}, {{4479, 1439}, 2},
                                     {{-500, 300}, 1},  {{5000, 300}, 2},  {{1000, 1300}, 1},
                                     {{1930, 1300}, 2}, {{1919, 1300}, 2}};
    for (const auto& c : cases) EXPECT_EQ(platform::nearest_monitor(ms, c.p), c.monitor) << c.p.x << "," << c.p.y;
    // Handles count from 1 in list order, which leaves 0 to mean that there is no monitor.
    EXPECT_EQ(platform::nearest_monitor({}, {0, 0}), 0u);
}

}  // namespace
}  // namespace zelvon

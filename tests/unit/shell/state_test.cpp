/*
 * Checks the shell's process-wide state: its initial values, the flags that racing callers compete
 * for, and the locks that remember a failure inside them. Values sit behind locks or in atomic
 * flags, and reset_shell_state() puts all of those tested here back as a new process would find
 * them. Because the globals are shared by the whole test binary, the fixture resets them both
 * before and after a test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "shell/state.hpp"

namespace zelvon::shell {
namespace {

class ShellState : public ::testing::Test {
protected:
    void SetUp() override { reset_shell_state(); }
    void TearDown() override { reset_shell_state(); }
};

TEST_F(ShellState, FreshProcessStartsFromInitialValues) {
    // Dirty every value, then start over as a restarted process would.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(PILL_SHOWN_SINCE.lock()->has_value());
        EXPECT_FALSE(CAPTURED_MODIFIERS.lock()->has_value());
        EXPECT_EQ(*ACTIVE_SHORTCUT.lock(), "");
        {
            auto p = PILL_STATE.lock();
            EXPECT_TRUE(p->interaction_regions.empty());
            EXPECT_TRUE(p->visual_regions.empty());
            EXPECT_EQ(p->dock_preset, "");
            EXPECT_EQ(p->docked_x, 0.0);
            EXPECT_EQ(p->docked_y, 0.0);
            EXPECT_FALSE(p->flyout_open);
            EXPECT_FALSE(p->expanded);
        }
        EXPECT_TRUE(CURSOR_PASSTHROUGH.load());
        for (Flag* f : {&MEDIA_MUTED, &DRAG_OVERLAY_REVEALED, &SHORTCUT_CAPTURE_ACTIVE, &SHORTCUT_HELD,
                        &DOCK_DRAG_ACTIVE, &RESTART_REQUESTED, &DICTATION_ACTIVE})
            EXPECT_FALSE(f->load());

        *PILL_SHOWN_SINCE.lock() = platform::Instant{};
        *CAPTURED_MODIFIERS.lock() = "Ctrl+Alt";
        *ACTIVE_SHORTCUT.lock() = "F8";
        {
            auto p = PILL_STATE.lock();
            p->dock_preset = "left-center";
            p->flyout_open = p->expanded = true;
            p->interaction_regions.push_back({1, 2, 3, 4});
        }
        // This flag starts as true, unlike the others, so false is the value that dirties it.
        CURSOR_PASSTHROUGH.exchange(false);
        for (Flag* f : {&MEDIA_MUTED, &DRAG_OVERLAY_REVEALED, &SHORTCUT_CAPTURE_ACTIVE, &SHORTCUT_HELD,
                        &DOCK_DRAG_ACTIVE, &RESTART_REQUESTED, &DICTATION_ACTIVE})
            f->exchange(true);
        reset_shell_state();
    }
}

// Each use that depends on the previous value: of many racing callers, exactly the
// one that found the flag in its starting state wins.
struct ExchangeUse {
    const char* name;
    // Brings the flag into the state from which the use can win; it is empty where a reset already
    // does that.
    std::function<void()> prepare;
    // Returns true for the caller that made the change and false for those that came too late.
    std::function<bool()> use;
};

TEST_F(ShellState, ExchangeDependentUsesHaveExactlyOneWinner) {
    // swap_shortcut_capture returns the previous value. A start therefore wins when it found
    // false, hence the negation, and an end wins when it found true.
    const std::vector<ExchangeUse> uses = {
        {"restart", [] {}, claim_restart},
        {"shortcut press", [] {}, note_shortcut_pressed},
        {"shortcut release", [] { SHORTCUT_HELD.exchange(true); }, note_shortcut_released},
        {"capture start", [] {}, [] { return !swap_shortcut_capture(true); }},
        {"capture end", [] { SHORTCUT_CAPTURE_ACTIVE.exchange(true); }, [] { return swap_shortcut_capture(false); }},
        {"dock drag", [] {}, claim_dock_drag},
        {"escape", [] { DICTATION_ACTIVE.exchange(true); }, end_dictation},
    };
    for (const auto& u : uses) {
        for (int round = 0; round < 50; ++round) {
            // The winner leaves the flag changed, so without a reset the next round would have no
            // winner.
            reset_shell_state();
            u.prepare();
            // Atomic because several threads could add to it at once if the exchange ever let more
            // than one through.
            std::atomic<int> winners{0};
            std::vector<std::thread> ts;
            for (int i = 0; i < 8; ++i)
                ts.emplace_back([&] {
                    if (u.use()) ++winners;
                });
            // All threads must have finished before the count is read, and a std::thread destroyed
            // while joinable would end the process.
            for (auto& t : ts) t.join();
            ASSERT_EQ(winners.load(), 1) << u.name;
        }
    }
}

TEST_F(ShellState, ShortcutPressAndReleasePairUp) {
    EXPECT_FALSE(note_shortcut_released());  // a release without a press reports nothing
    EXPECT_TRUE(note_shortcut_pressed());
    EXPECT_FALSE(note_shortcut_pressed());   // a second press without release
    EXPECT_TRUE(note_shortcut_released());
    EXPECT_FALSE(note_shortcut_released());
}

TEST_F(ShellState, AHolderThatFailsInsidePoisonsOnlyItsValue) {
    // The exception leaves while the lock is held, so unwinding releases it and marks the value as
    // poisoned.
    EXPECT_THROW(
        {
            auto l = ACTIVE_SHORTCUT.lock();
            *l = "half";
            throw std::runtime_error("failed inside");
        },
        std::runtime_error);
    {
        auto l = ACTIVE_SHORTCUT.lock();  // still obtainable, and marked
        EXPECT_TRUE(l.poisoned());
    }
    EXPECT_FALSE(CAPTURED_MODIFIERS.lock().poisoned());
    EXPECT_FALSE(PILL_STATE.lock_or_die("PILL_STATE").poisoned());
    // A reset clears the mark as well as the value, so one failing test cannot affect the next.
    reset_shell_state();
    EXPECT_FALSE(ACTIVE_SHORTCUT.lock().poisoned());
}

TEST_F(ShellState, PoisonedPillStateIsFatal) {
    EXPECT_THROW(
        {
            auto l = PILL_STATE.lock();
            throw std::runtime_error("x");
        },
        std::runtime_error);
    // The death test runs the statement in a child process, so the test program survives it. The
    // empty pattern accepts whatever is written to stderr; what counts is that the process ends. A
    // plain lock() would still have handed out the poisoned value.
    EXPECT_DEATH((void)PILL_STATE.lock_or_die("PILL_STATE"), "");
}

}  // namespace
}  // namespace zelvon::shell

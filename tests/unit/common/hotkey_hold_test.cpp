// When a held system-wide hotkey counts as let go, and the keyboard's repeat timing read
// from the system's settings.
#include <gtest/gtest.h>

#include "platform/common/hotkey_hold.hpp"

namespace zp = zelvon::platform;
using namespace std::chrono_literals;

TEST(HotkeyHold, ReleaseFromTheKeyOrFromOverdueRepeats) {
    const zp::KeyRepeat typing{true, 500ms, 33ms};
    const zp::KeyRepeat no_repeat{false, 500ms, 33ms};
    const zp::Instant t0{};
    struct Case {
        const char* what;
        bool repeated;               // a repeat came since the press
        std::chrono::milliseconds since;  // since the last press or repeat
        bool key_down, readable;
        zp::KeyRepeat repeat;
        bool released;
    };
    const Case cases[] = {
        {"readable key down", false, 5000ms, true, true, typing, false},
        {"readable key up", false, 1ms, false, true, typing, true},
        // Unreadable: every key reads up, so the repeats decide.
        {"unreadable, first repeat not yet due", false, 450ms, false, false, typing, false},
        {"unreadable, first repeat a little late", false, 600ms, false, false, typing, false},
        {"unreadable, first repeat overdue", false, 601ms, false, false, typing, true},
        {"unreadable, next repeat a little late", true, 130ms, false, false, typing, false},
        {"unreadable, next repeat overdue", true, 134ms, false, false, typing, true},
        {"unreadable, no repeat to go by", false, 60000ms, false, false, no_repeat, false},
    };
    for (const auto& c : cases) {
        zp::HotkeyHold hold;
        zp::note_hotkey_report(hold, t0, false);
        if (c.repeated) zp::note_hotkey_report(hold, t0, true);
        EXPECT_EQ(zp::hotkey_released(hold, c.key_down, c.readable, c.repeat, t0 + c.since), c.released) << c.what;
    }
}

TEST(HotkeyHold, APressStartsTheFirstRepeatsDelayAgain) {
    const zp::KeyRepeat typing{true, 500ms, 33ms};
    zp::HotkeyHold hold;
    const zp::Instant t0{};
    zp::note_hotkey_report(hold, t0, false);
    zp::note_hotkey_report(hold, t0 + 500ms, true);
    zp::note_hotkey_report(hold, t0 + 2000ms, false);  // held again after a release
    EXPECT_FALSE(zp::hotkey_released(hold, false, false, typing, t0 + 2300ms));
}

TEST(KeyRepeatSettings, FromTheSystemsKeyboardAndFilterSettings) {
    struct Case {
        std::uint32_t delay, speed;
        bool filter;
        std::uint32_t filter_delay, filter_repeat;
        bool repeats;
        long delay_ms, interval_ms;
    };
    const Case cases[] = {
        {0, 31, false, 0, 0, true, 250, 33},    // shortest delay, fastest
        {3, 0, false, 0, 0, true, 1000, 400},   // longest delay, slowest
        {1, 31, false, 900, 0, true, 500, 33},  // the filter's times count only while it is on
        {1, 31, true, 700, 120, true, 700, 120},
        {1, 31, true, 0, 0, false, 500, 33},    // the filter with repeat turned off
        {9, 99, false, 0, 0, true, 1000, 33},   // out-of-range settings are clamped
    };
    for (const auto& c : cases) {
        const auto r = zp::key_repeat_from_settings(c.delay, c.speed, c.filter, c.filter_delay, c.filter_repeat);
        EXPECT_EQ(r.repeats, c.repeats) << c.delay << "/" << c.speed;
        EXPECT_EQ(r.delay.count(), c.delay_ms) << c.delay << "/" << c.speed;
        EXPECT_EQ(r.interval.count(), c.interval_ms) << c.delay << "/" << c.speed;
    }
}

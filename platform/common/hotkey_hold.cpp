/*
 * Turns the keyboard settings into repeat times, notes when a held hotkey was last reported, and
 * decides from both whether the key has been let go. The note must come first, because the release
 * test measures from its last_report.
 */
#include "platform/common/hotkey_hold.hpp"

#include <algorithm>

namespace zelvon::platform {
namespace {

using std::chrono::milliseconds;

// A repeat may come late by a scheduling slice or a busy input thread.
constexpr milliseconds kLateRepeat{100};

}  // namespace

KeyRepeat key_repeat_from_settings(std::uint32_t delay_setting, std::uint32_t speed_setting, bool filter_on,
                                   std::uint32_t filter_delay_ms, std::uint32_t filter_repeat_ms) {
    KeyRepeat r;
    // A setting of 1 gives 500 ms; anything above 3 counts as 3.
    r.delay = milliseconds(250 * (std::min<std::uint32_t>(delay_setting, 3) + 1));
    const double per_second = 2.5 + std::min<std::uint32_t>(speed_setting, 31) * (27.5 / 31.0);
    // Rounded to whole milliseconds: speed 0 gives 400 ms, speed 31 gives 33 ms.
    r.interval = milliseconds(static_cast<long>(1000.0 / per_second + 0.5));
    if (filter_on) {
        r.repeats = filter_repeat_ms != 0;
        if (filter_delay_ms != 0) r.delay = milliseconds(filter_delay_ms);
        if (filter_repeat_ms != 0) r.interval = milliseconds(filter_repeat_ms);
    }
    return r;
}

void note_hotkey_report(HotkeyHold& hold, Instant at, bool repeat) {
    hold.last_report = at;
    hold.repeated = repeat;
}

bool hotkey_released(const HotkeyHold& hold, bool key_reads_down, bool readable, const KeyRepeat& repeat,
                     Instant now) {
    if (readable) return !key_reads_down;
    if (!repeat.repeats) return false;
    const milliseconds next = hold.repeated ? repeat.interval : repeat.delay;
    // With 500 ms and 33 ms the first repeat is overdue after 600 ms, later ones after 133 ms.
    return now - hold.last_report > next + std::max(repeat.interval, kLateRepeat);
}

}  // namespace zelvon::platform

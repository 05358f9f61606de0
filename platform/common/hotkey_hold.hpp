#pragma once
// When a held system-wide hotkey counts as let go. The system reports presses only; the
// release is read from the key's state. While the focus is in a window of a process of
// higher integrity that state reads up whatever the user does, and the keyboard's own
// auto-repeat of the held key, which still reaches the hotkey, is the only sign left: the
// key counts as let go once its next repeat is overdue. Without auto-repeat no release
// can be told there, and the hotkey stays held until the key can be read again.
#include <chrono>
#include <cstdint>

#include "zelvon/platform/system.hpp"

namespace zelvon::platform {

struct KeyRepeat {
    bool repeats = true;                  // the keyboard repeats a held key
    std::chrono::milliseconds delay{500};     // before the first repeat
    std::chrono::milliseconds interval{33};   // between repeats
};

// From the system's keyboard settings: the delay setting 0 to 3 (250 ms to 1 s), the
// speed setting 0 to 31 (about 2.5 to 30 repeats a second); with the accessibility
// filter on, its own delay and repeat times in milliseconds, a repeat time of 0 meaning
// no repeat.
KeyRepeat key_repeat_from_settings(std::uint32_t delay_setting, std::uint32_t speed_setting, bool filter_on,
                                   std::uint32_t filter_delay_ms, std::uint32_t filter_repeat_ms);

struct HotkeyHold {
    Instant last_report;  // the press, or its latest repeat
    bool repeated = false;  // a repeat has come since the press
};

// A press (`repeat` false) or a repeat while held.
void note_hotkey_report(HotkeyHold& hold, Instant at, bool repeat);

// Whether the hotkey is let go now: the key's state when it can be read (`readable`),
// else the overdue repeat.
bool hotkey_released(const HotkeyHold& hold, bool key_reads_down, bool readable, const KeyRepeat& repeat,
                     Instant now);

}  // namespace zelvon::platform

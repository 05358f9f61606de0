#pragma once
// The pill watcher: a thread for the life of the process that, 16 ms after input, a
// wake or a timed duty's deadline, acts on Escape, re-announces a pill still waiting
// for its visible rectangles (reloading its page when the wait grows long), keeps the
// pill on the cursor's monitor and makes it clickable when the cursor comes over an
// interactive part.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/result.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {

inline constexpr std::chrono::milliseconds PILL_WATCHER_PAUSE{16};

// What the monitor check reads: the cursor and the monitor under it, the dock preset,
// the pill's place and size, and whether these put the pill where it belongs.
struct PillPlacement {
    std::optional<std::pair<std::int32_t, std::int32_t>> cursor;
    std::optional<platform::MonitorGeometry> monitor;
    std::string preset;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    bool in_place = false;
    bool operator==(const PillPlacement&) const = default;
};

// The watcher thread's own memory between cycles.
struct PillWatcherState {
    bool escape_down = false;
    platform::Instant last_monitor_check;
    platform::Instant last_announcement;
    std::optional<platform::Instant> last_reload;
    platform::Hmonitor last_monitor = 0;
    // What the last monitor check found in place; while the desktop stays so, no check
    // is due (the backend ends the wait when a window or monitor changes).
    std::optional<PillPlacement> settled;
};

// The state of a watcher that starts at `start`.
PillWatcherState pill_watcher_state(platform::Instant start);

// One cycle after its pause: Escape, then (unless a dock drag runs) the shown-pill
// watchdog, the monitor follow and the hover check.
void pill_watcher_cycle(platform::AppHandle app, PillWatcherState& state, platform::Instant now);

// When the next cycle must run though no input comes: the shown-pill watchdog's next
// announcement while the pill waits to be seen, and the monitor check while the pill
// is visible and not known to be in place, each less the pause that follows the wait.
// None: only input, a wake or a change of the desktop.
std::optional<platform::Instant> pill_watcher_deadline(platform::AppHandle app, const PillWatcherState& state);
// The wait before a cycle: for input up to the deadline, then the pause.
void pill_watcher_wait(platform::AppHandle app, const PillWatcherState& state);

// The thread body: wait, cycle, forever.
[[noreturn]] void run_pill_watcher(platform::AppHandle app);
// Starts the thread; the error is the platform's thread-start failure.
platform::Result<void> start_pill_watcher(platform::AppHandle app);

// Main thread: re-docks the pill on the monitor under the cursor unless it already
// sits there with its docked size.
void follow_cursor_monitor(platform::AppHandle app, const platform::Window& pill);

// "6.5s": whole seconds, then the nanoseconds without trailing zeros when there are any.
std::string format_elapsed(std::chrono::nanoseconds d);

}  // namespace zelvon::shell

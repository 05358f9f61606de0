#pragma once
// The pill watcher: a thread for the life of the process that, 16 ms after input, a
// wake or a timed duty's deadline, acts on Escape, re-announces a pill still waiting
// for its visible rectangles (reloading its page when the wait grows long), keeps the
// pill on the cursor's monitor and makes it clickable when the cursor comes over an
// interactive part.
#include <chrono>
#include <optional>
#include <string>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/result.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {

inline constexpr std::chrono::milliseconds PILL_WATCHER_PAUSE{16};

// The watcher thread's own memory between cycles.
struct PillWatcherState {
    bool escape_down = false;
    platform::Instant last_monitor_check;
    platform::Instant last_announcement;
    std::optional<platform::Instant> last_reload;
    platform::Hmonitor last_monitor = 0;
};

// The state of a watcher that starts at `start`.
PillWatcherState pill_watcher_state(platform::Instant start);

// One cycle after its pause: Escape, then (unless a dock drag runs) the shown-pill
// watchdog, the monitor follow and the hover check.
void pill_watcher_cycle(platform::AppHandle app, PillWatcherState& state, platform::Instant now);

// When the next cycle must run though no input comes: the shown-pill watchdog's next
// announcement while the pill waits to be seen, and the monitor check while the pill
// is visible, each less the pause that follows the wait. None: only input or a wake.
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

#pragma once
// The pill watcher: a thread for the life of the process that, every 16 ms, acts on
// Escape, re-announces a pill still waiting for its visible rectangles (reloading its
// page when the wait grows long), keeps the pill on the cursor's monitor and makes
// it clickable when the cursor comes over an interactive part.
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

// The thread body: pause, cycle, forever.
[[noreturn]] void run_pill_watcher(platform::AppHandle app);
// Starts the thread; the error is the platform's thread-start failure.
platform::Result<void> start_pill_watcher(platform::AppHandle app);

// Main thread: re-docks the pill on the monitor under the cursor unless it already
// sits there with its docked size.
void follow_cursor_monitor(platform::AppHandle app, const platform::Window& pill);

// "6.5s": whole seconds, then the nanoseconds without trailing zeros when there are any.
std::string format_elapsed(std::chrono::nanoseconds d);

}  // namespace zelvon::shell

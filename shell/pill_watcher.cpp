#include "shell/pill_watcher.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "shell/pill_geometry.hpp"
#include "shell/pill_region.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {
namespace {

using namespace std::chrono_literals;
using platform::Instant;

constexpr auto ANNOUNCE_AFTER = 1500ms;
constexpr auto ANNOUNCE_SPACING = 1s;
constexpr auto RELOAD_AFTER = 6s;
constexpr auto RELOAD_SPACING = 60s;
constexpr auto MONITOR_CHECK_INTERVAL = 150ms;

std::optional<platform::Window> visible_pill(platform::AppHandle app) {
    auto pill = platform::get_window(app, "main");
    if (!pill) return std::nullopt;
    auto visible = platform::is_visible(*pill);
    if (!visible || !*visible) return std::nullopt;
    return pill;
}

// A physical length of the docked pill on a monitor of scale `s`, as the window
// system sizes it.
std::uint32_t docked_length(double logical, double s) {
    double v = std::round(logical * s);
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Whether the pill already has the place and size that docking at `preset` on `monitor`
// gives it; a failed query counts as a difference.
bool docked_in_place(const platform::Window& pill, const std::string& preset, const platform::MonitorGeometry& monitor) {
    PillPosition target = compute_pill_position(preset, monitor.work_x, monitor.work_y, saturating_i32(monitor.work_width),
                                                saturating_i32(monitor.work_height), monitor.scale);
    auto at = platform::outer_position(pill);
    if (!at || at->x != target.x || at->y != target.y) return false;
    auto size = platform::inner_size(pill);
    return size && size->width == docked_length(PILL_LOGICAL_WIDTH, monitor.scale) &&
           size->height == docked_length(PILL_LOGICAL_HEIGHT, monitor.scale);
}

// What the monitor check decides from, read on the watcher's thread; none when the
// pill is missing or hidden.
std::optional<PillPlacement> read_placement(platform::AppHandle app) {
    auto pill = visible_pill(app);
    if (!pill) return std::nullopt;
    PillPlacement seen;
    if (auto cursor = platform::get_cursor_pos()) {
        seen.cursor = std::pair{cursor->x, cursor->y};
        if (auto found = platform::monitor_from_point(*pill, cursor->x, cursor->y); found && *found) seen.monitor = **found;
    }
    seen.preset = PILL_STATE.lock_or_die("PILL_STATE")->dock_preset;
    if (auto at = platform::outer_position(*pill)) seen.position = std::pair{at->x, at->y};
    if (auto size = platform::inner_size(*pill)) seen.size = std::pair{size->width, size->height};
    seen.in_place = !DOCK_DRAG_ACTIVE.load() && seen.monitor && docked_in_place(*pill, seen.preset, *seen.monitor);
    return seen;
}

void escape_duty(platform::AppHandle app, PillWatcherState& st) {
    bool down = platform::key_down(platform::VK_ESCAPE);
    if (down && !st.escape_down && !DOCK_DRAG_ACTIVE.load()) {
        PillState copy = *PILL_STATE.lock_or_die("PILL_STATE");
        if (end_dictation()) {
            (void)platform::emit_to(app, "main", "zelvon://recording-command", "\"cancel\"");
        } else if (copy.expanded || copy.flyout_open) {
            (void)platform::emit_to(app, "main", "zelvon://pill-dismiss", "null");
        }
    }
    // Remembered also during a drag, so a press begun then is never acted on.
    st.escape_down = down;
}

void shown_pill_duty(platform::AppHandle app, PillWatcherState& st, Instant now) {
    std::optional<Instant> since = *PILL_SHOWN_SINCE.lock_or_die("PILL_SHOWN_SINCE");
    if (!since) return;
    auto elapsed = std::max(Instant::duration::zero(), now - *since);
    if (elapsed < ANNOUNCE_AFTER) return;
    if (now - st.last_announcement < ANNOUNCE_SPACING) return;
    auto pill = visible_pill(app);
    if (!pill) return;
    st.last_announcement = now;
    if (elapsed >= RELOAD_AFTER && !DICTATION_ACTIVE.load() &&
        (!st.last_reload || now - *st.last_reload >= RELOAD_SPACING)) {
        platform::log_line("Pill stayed invisible for " + format_elapsed(elapsed) + "; reloading its WebView");
        st.last_reload = now;
        mark_pill_shown(true);
        (void)platform::reload(*pill);
        return;
    }
    (void)platform::emit_to(app, "main", "zelvon://pill-shown", "null");
}

void monitor_duty(platform::AppHandle app, PillWatcherState& st, Instant now) {
    bool changed = false;
    if (auto cursor = platform::get_cursor_pos()) {
        platform::Hmonitor monitor = platform::monitor_from_point_nearest(*cursor);
        changed = st.last_monitor != 0 && st.last_monitor != monitor;
        st.last_monitor = monitor;
    }
    if (!changed && now - st.last_monitor_check < MONITOR_CHECK_INTERVAL) return;
    std::optional<PillPlacement> seen = read_placement(app);
    st.last_monitor_check = now;
    // A check with the cursor, the preset, the monitors and the pill as the last one
    // left them in place would change nothing.
    if (!changed && seen && st.settled == seen) return;
    st.settled.reset();
    if (!seen) return;
    if (seen->in_place) {
        st.settled = seen;
        return;
    }
    auto pill = visible_pill(app);
    if (!pill) return;
    (void)platform::run_on_main(app, [app, window = *pill] { follow_cursor_monitor(app, window); });
}

void hover_duty(platform::AppHandle app) {
    if (!CURSOR_PASSTHROUGH.load()) return;
    auto pill = visible_pill(app);
    if (!pill) return;
    auto origin = platform::outer_position(*pill);
    if (!origin) return;
    auto scale = platform::scale_factor(*pill);
    if (!scale) return;
    auto cursor = platform::get_cursor_pos();
    if (!cursor) return;
    PillState copy = *PILL_STATE.lock_or_die("PILL_STATE");
    double x = static_cast<double>(std::int64_t{cursor->x} - origin->x) / *scale;
    double y = static_cast<double>(std::int64_t{cursor->y} - origin->y) / *scale;
    if (!hit_test_pill(x, y, copy)) return;
    (void)platform::set_ignore_cursor_events(*pill, false);
    CURSOR_PASSTHROUGH.exchange(false);
}

}  // namespace

PillWatcherState pill_watcher_state(Instant start) {
    PillWatcherState st;
    st.last_monitor_check = start;
    st.last_announcement = start;
    return st;
}

void pill_watcher_cycle(platform::AppHandle app, PillWatcherState& state, Instant now) {
    escape_duty(app, state);
    if (DOCK_DRAG_ACTIVE.load()) return;
    shown_pill_duty(app, state, now);
    monitor_duty(app, state, now);
    hover_duty(app);
}

std::optional<Instant> pill_watcher_deadline(platform::AppHandle app, const PillWatcherState& st) {
    std::optional<Instant> due;
    auto sooner = [&](Instant t) {
        if (!due || t < *due) due = t;
    };
    // Both duties act on a visible pill only; showing it wakes the wait.
    std::optional<PillPlacement> seen = read_placement(app);
    if (!seen) return due;
    // A pill left in place is looked at again when input, a command or a change of the
    // windows or monitors ends the wait. A warp of the pointer sends no input event, so
    // it is seen with the next one.
    if (st.settled != seen) sooner(st.last_monitor_check + MONITOR_CHECK_INTERVAL);
    if (std::optional<Instant> since = *PILL_SHOWN_SINCE.lock_or_die("PILL_SHOWN_SINCE"))
        sooner(std::max(*since + ANNOUNCE_AFTER, st.last_announcement + ANNOUNCE_SPACING));
    return due;
}

void pill_watcher_wait(platform::AppHandle app, const PillWatcherState& state) {
    const std::optional<Instant> due = pill_watcher_deadline(app, state);
    platform::wait_for_input(due);
    // The pause paces the cycles while input keeps coming; a wait that ran to its
    // deadline met none, and sleeping again would only cost another wake-up.
    if (!due || platform::now() < *due) platform::sleep_for(PILL_WATCHER_PAUSE);
}

void run_pill_watcher(platform::AppHandle app) {
    PillWatcherState state = pill_watcher_state(platform::now());
    for (;;) {
        pill_watcher_wait(app, state);
        pill_watcher_cycle(app, state, platform::now());
    }
}

platform::Result<void> start_pill_watcher(platform::AppHandle app) {
    return platform::spawn_thread("pill-watcher", [app] { run_pill_watcher(app); });
}

void follow_cursor_monitor(platform::AppHandle app, const platform::Window& pill) {
    if (DOCK_DRAG_ACTIVE.load()) return;
    auto cursor = platform::get_cursor_pos();
    if (!cursor) return;
    auto found = platform::monitor_from_point(pill, cursor->x, cursor->y);
    if (!found || !*found) return;
    const platform::MonitorGeometry& monitor = **found;
    std::string preset = PILL_STATE.lock_or_die("PILL_STATE")->dock_preset;
    if (docked_in_place(pill, preset, monitor)) return;

    auto placed = place_pill_on_monitor(pill, preset, monitor);
    if (!placed) {
        platform::log_line("Could not follow cursor monitor: " + placed.error());
        return;
    }
    (void)platform::set_focusable(pill, false);
    if (platform::set_ignore_cursor_events(pill, true)) CURSOR_PASSTHROUGH.exchange(true);
    (void)platform::emit_all(app, "zelvon://pill-monitor-changed", "null");
}

std::string format_elapsed(std::chrono::nanoseconds d) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto nanos = (d - secs).count();
    std::string out = std::to_string(secs.count());
    if (nanos != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(nanos));
        std::string frac(digits);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    return out + "s";
}

}  // namespace zelvon::shell

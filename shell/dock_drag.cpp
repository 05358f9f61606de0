/*
 * Runs a dock drag from the claim to the final docking. begin_dock_drag claims DOCK_DRAG_ACTIVE,
 * makes the window invisible with an empty region and stretches it; the tracker thread then
 * repeats dock_drag_cycle until release or cancellation. The page calls reveal_dock_drag_overlay
 * once its layout fits, and DRAG_OVERLAY_REVEALED tells the tracker to stop asking for that. The
 * end is posted to the main thread, where complete_dock_drag places the pill, releases the claim
 * and sends the last event.
 */
#include "shell/dock_drag.hpp"

#include <cmath>
#include <cstdlib>

#include "shell/commands.hpp"
#include "shell/pill_geometry.hpp"
#include "shell/pill_region.hpp"
#include "shell/state.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::shell {
namespace {

using platform::MonitorGeometry;

// Measured after dividing by the scale factor: 1920 physical pixels at 1.25 are 1536, so a
// viewport width of 1535 passes and 1534 does not.
constexpr double REVEAL_TOLERANCE = 2.0;

// Stretches the window over the monitor's whole rectangle; failures leave it as it is.
void cover_monitor(const platform::Window& window, const MonitorGeometry& m) {
    auto hwnd = platform::native_handle(window);
    if (!hwnd) return;
    (void)set_window_pos_checked(*hwnd, m.x, m.y, saturating_i32(m.width), saturating_i32(m.height));
}

// The right and bottom edges are excluded, so neighbours never share a pixel: with one monitor at
// x 0, 1920 wide, a cursor at x 1920 belongs to the next. The sums are 64-bit so that they cannot
// overflow.
bool contains(const MonitorGeometry& m, platform::Point p) {
    return p.x >= m.x && std::int64_t{p.x} < std::int64_t{m.x} + m.width && p.y >= m.y &&
           std::int64_t{p.y} < std::int64_t{m.y} + m.height;
}

const MonitorGeometry& monitor_under(const DockDrag& d, platform::Point p) {
    for (const auto& m : d.monitors)
        if (contains(m, p)) return m;
    // A cursor in a gap between monitors counts as being on the starting one. The result refers
    // into d and must not outlive it.
    return d.start_monitor;
}

void send(platform::AppHandle app, const DockDragPayload& payload) {
    (void)platform::emit_all(app, "zelvon://dock-drag", to_json(payload));
}

}  // namespace

std::string drop_zone(std::int32_t cursor_x, const MonitorGeometry& monitor) {
    // Measured from the monitor's left edge, which may be negative: at x -1920 and width 1920, a
    // cursor at -1500 gives 420, below 576, hence left-center.
    double rel = static_cast<double>(std::int64_t{cursor_x} - monitor.x);
    double w = static_cast<double>(monitor.width);
    if (rel < 0.3 * w) return "left-center";
    if (rel > 0.7 * w) return "right-center";
    return "bottom-center";
}

platform::Result<std::optional<DockDrag>> begin_dock_drag(platform::AppHandle app) {
    if (!claim_dock_drag()) return std::optional<DockDrag>{};
    auto window = platform::get_window(app, "main");
    if (!window) {
        // Each failure after the claim has to give it back, or no later drag could start.
        DOCK_DRAG_ACTIVE.exchange(false);
        return platform::err("Pill window unavailable");
    }
    auto current = platform::current_monitor(*window);
    if (!current || !*current) {
        DOCK_DRAG_ACTIVE.exchange(false);
        return platform::err("Monitor unavailable");
    }
    DockDrag d;
    d.app = app;
    d.window = *window;
    d.start_monitor = **current;
    auto all = platform::available_monitors(*window);
    // Without the monitor list the drag still works, but it stays on the starting monitor.
    d.monitors = all ? *all : std::vector<MonitorGeometry>{d.start_monitor};
    // Kept so that a cancelled drag can dock the pill where it was.
    d.start_preset = PILL_STATE.lock_or_die("PILL_STATE")->dock_preset;
    PILL_STATE.lock_or_die("PILL_STATE")->interaction_regions.clear();
    DRAG_OVERLAY_REVEALED.exchange(false);
    // The region is emptied before the window grows; the other way round, the stretched window
    // would be visible for a moment.
    set_empty_window_region(*window);
    cover_monitor(*window, d.start_monitor);
    (void)platform::set_ignore_cursor_events(*window, false);
    CURSOR_PASSTHROUGH.exchange(false);
    d.origin_x = d.start_monitor.x;
    d.origin_y = d.start_monitor.y;
    d.scale = d.start_monitor.scale;
    return std::optional<DockDrag>{std::move(d)};
}

Result<void> start_dock_drag(AppHandle app) {
    auto drag = begin_dock_drag(app);
    if (!drag) return platform::err(drag.error());
    // A second start while a drag runs is a success that changes nothing.
    if (!*drag) return {};
    auto started = platform::spawn_thread("dock-drag-tracker",
                                          [d = std::move(**drag)]() mutable { run_dock_drag_tracker(std::move(d)); });
    if (!started) fatal_internal_error("failed to spawn thread: " + started.error());
    return {};
}

bool dock_drag_cycle(DockDragTracker& t, platform::Instant now) {
    DockDrag& d = t.drag;
    platform::Point cursor{0, 0};
    auto read = platform::get_cursor_pos();
    if (read) cursor = *read;
    bool held = platform::key_down(platform::primary_mouse_button());
    // These are the cancelling conditions, as opposed to a normal release: an unreadable cursor,
    // Escape, or a drag past its time limit.
    bool stop = !read || platform::key_down(platform::VK_ESCAPE) || now - t.started > DOCK_DRAG_LIMIT;
    const MonitorGeometry& under = monitor_under(d, cursor);

    DockDragPayload payload;
    if (stop) {
        payload.preset = d.start_preset;
    } else {
        payload.preset = drop_zone(cursor.x, under);
        // The overlay follows the cursor to another monitor only while the button is held.
        if (held && (under.x != d.origin_x || under.y != d.origin_y)) {
            d.scale = under.scale;
            move_drag_overlay(d.window, under);
            d.origin_x = under.x;
            d.origin_y = under.y;
        }
    }
    // Converted to the page's units within the covered monitor: cursor 2220, origin 1920 and scale
    // 1.5 give 200. It must follow the origin update above, or the position would refer to the
    // monitor just left.
    payload.x = static_cast<double>(std::int64_t{cursor.x} - d.origin_x) / d.scale;
    payload.y = static_cast<double>(std::int64_t{cursor.y} - d.origin_y) / d.scale;
    payload.finished = !held || stop;
    // Repeated in each event until the page has revealed the overlay, and again after a move to
    // another monitor.
    payload.reveal = !DRAG_OVERLAY_REVEALED.load();

    if (!payload.finished) {
        send(d.app, payload);
        return true;
    }
    // Copied, because the posted task may run after this thread's monitor list is gone. A release
    // on another monitor docks there even though the overlay did not follow.
    MonitorGeometry dock_on = stop ? d.start_monitor : under;
    auto posted = platform::run_on_main(d.app, [app = d.app, payload, dock_on] {
        complete_dock_drag(app, payload.preset, payload, dock_on);
    });
    if (!posted) {
        // The event loop is gone: nothing can be docked, but the page hears the end.
        DOCK_DRAG_ACTIVE.exchange(false);
        send(d.app, payload);
    }
    return false;
}

void run_dock_drag_tracker(DockDrag drag) {
    DockDragTracker tracker{std::move(drag), platform::now()};
    while (dock_drag_cycle(tracker, platform::now())) platform::sleep_for(DOCK_DRAG_PAUSE);
}

void move_drag_overlay(const platform::Window& window, const MonitorGeometry& monitor) {
    // The stretched size may change with the monitor, so the page has to confirm its layout again
    // before the overlay is shown.
    DRAG_OVERLAY_REVEALED.exchange(false);
    set_empty_window_region(window);
    cover_monitor(window, monitor);
}

void complete_dock_drag(platform::AppHandle app, const std::string& preset, const DockDragPayload& payload,
                        const MonitorGeometry& monitor) {
    if (auto window = platform::get_window(app, "main")) {
        PILL_STATE.lock_or_die("PILL_STATE")->visual_regions.clear();
        set_empty_window_region(*window);
        auto placed = place_pill_on_monitor(*window, preset, monitor);
        if (!placed) {
            platform::log_line("Could not dock pill: " + placed.error());
            // An empty region would leave the pill invisible after a failed placement, so the
            // region is dropped altogether.
            remove_window_region(*window);
        }
        (void)platform::set_ignore_cursor_events(*window, false);
        CURSOR_PASSTHROUGH.exchange(false);
    }
    // Cleared even if the window is gone, and before the event, so a page that reacts to the end
    // finds no drag running and can start another.
    DOCK_DRAG_ACTIVE.exchange(false);
    send(app, payload);
}

Result<bool> reveal_dock_drag_overlay(AppHandle app, double viewport_width, double viewport_height) {
    // False means not now and is no error; the page may simply ask again.
    if (!DOCK_DRAG_ACTIVE.load()) return false;
    auto window = platform::get_window(app, "main");
    if (!window) return false;
    auto size = platform::inner_size(*window);
    if (!size) return platform::err(size.error());
    auto scale = platform::scale_factor(*window);
    if (!scale) return platform::err(scale.error());
    if (std::abs(size->width / *scale - viewport_width) >= REVEAL_TOLERANCE ||
        std::abs(size->height / *scale - viewport_height) >= REVEAL_TOLERANCE)
        return false;  // the page's layout does not have the stretched size yet
    // The flag follows the region, so the tracker stops asking only once the overlay can be seen.
    set_full_window_region(*window);
    DRAG_OVERLAY_REVEALED.exchange(true);
    return true;
}

std::pair<bool, std::string> get_pill_dock_state() {
    bool active = DOCK_DRAG_ACTIVE.load();
    return {active, PILL_STATE.lock_or_die("PILL_STATE")->dock_preset};
}

}  // namespace zelvon::shell

/*
 * Turns a dock preset, a monitor's work area and its scale into physical pixels and moves the
 * "main" window there. The docking commands all end in dock_pill_to_preset, which looks up the
 * window and its monitor and hands them to place_pill_on_monitor; snapping first derives the
 * preset from where the window is now. Placement records the target in PILL_STATE before it
 * applies the region and moves the window, so the state holds the new dock even when the move then
 * fails.
 */
#include "shell/pill_geometry.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "shell/commands.hpp"
#include "shell/pill_region.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {

namespace {

// Both limits convert to double exactly, so the comparisons in saturating_i32 are not off by a
// rounding step.
constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// Sums of screen coordinates stay in 64 bits and are clamped back, so an absurd
// work area cannot overflow.
std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(v < I32_MIN ? I32_MIN : v > I32_MAX ? I32_MAX : v);
}

}  // namespace

std::int32_t saturating_i32(double value) {
    // NaN compares false with both limits and would reach the cast, which is undefined for it and
    // for values out of range.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(I32_MIN)) return static_cast<std::int32_t>(I32_MIN);
    if (value >= static_cast<double>(I32_MAX)) return static_cast<std::int32_t>(I32_MAX);
    return static_cast<std::int32_t>(value);
}

// At scale 1.5 the pill's 480 by 500 becomes 720 by 750 and its margin of 4 becomes 6.
std::int32_t scaled_length(double logical, double s) { return saturating_i32(std::round(logical * s)); }

// The default "bottom-center" matches none of these names and reaches the last return, as an empty
// string does.
DockSide dock_side(std::string_view preset) {
    if (preset == "left" || preset == "kiri" || preset == "left-center") return DockSide::Left;
    if (preset == "right" || preset == "kanan" || preset == "right-center") return DockSide::Right;
    if (preset == "center" || preset == "tengah") return DockSide::Center;
    return DockSide::Bottom;
}

PillPosition compute_pill_position(std::string_view preset, std::int32_t work_x,
                                   std::int32_t work_y, std::int32_t work_width,
                                   std::int32_t work_height, double s) {
    // Widened to 64 bits so that the sums below cannot overflow before they are clamped. On a work
    // area of 1920 by 1040 at the origin with scale 1, the bottom dock gives x = (1920 - 480) / 2
    // = 720 and y = 1040 - 500 - 4 = 536.
    const std::int64_t w = scaled_length(PILL_LOGICAL_WIDTH, s);
    const std::int64_t h = scaled_length(PILL_LOGICAL_HEIGHT, s);
    const std::int64_t m = scaled_length(PILL_LOGICAL_MARGIN, s);
    const std::int64_t wx = work_x, wy = work_y, ww = work_width, wh = work_height;

    // Integer division truncates toward zero: a leftover of -3 centres at -1.
    const std::int32_t centred_x = clamp_i32(wx + clamp_i32(ww - w) / 2);
    // A work area lower than the pill gives a negative leftover: 400 - 500 halves to -50, so the
    // pill sticks out equally above and below.
    const std::int32_t centred_y = clamp_i32(wy + clamp_i32(wh - h) / 2);

    // The margin counts only on the docked edge; the other axis is centred, and Center uses no
    // margin at all.
    switch (dock_side(preset)) {
        case DockSide::Left: return {clamp_i32(wx + m), centred_y};
        case DockSide::Right: return {clamp_i32(wx + ww - w - m), centred_y};
        case DockSide::Center: return {centred_x, centred_y};
        case DockSide::Bottom: break;
    }
    return {centred_x, clamp_i32(wy + wh - h - m)};
}

std::string nearest_edge_preset(std::int32_t window_x, std::int32_t window_y,
                                const platform::MonitorGeometry& monitor) {
    const double s = monitor.scale;
    // The monitor's origin is taken off before dividing by the scale, so the centre is in logical
    // units from the monitor's corner. The scale must not be zero. On a 1920 by 1080 monitor at
    // the origin with scale 1, a window at (0, 300) has its centre at (240, 550): left is 240,
    // bottom 530, top 550 and right 1680, so left wins.
    const double cx = (static_cast<double>(window_x) - monitor.x) / s + PILL_LOGICAL_WIDTH / 2;
    const double cy = (static_cast<double>(window_y) - monitor.y) / s + PILL_LOGICAL_HEIGHT / 2;
    const double bottom = monitor.height / s - cy;
    const double top = cy;
    const double left = cx;
    const double right = monitor.width / s - cx;

    double m = bottom;
    for (double d : {top, left, right})
        if (d < m) m = d;

    // Division by a fractional scale can leave equal distances slightly apart, so they are
    // compared with a tolerance. The order of the tests settles ties, and right needs no test
    // because the minimum is one of the four.
    constexpr double tolerance = 0.001;
    if (std::fabs(m - bottom) < tolerance) return "bottom-center";
    if (std::fabs(m - top) < tolerance) return "top-center";
    if (std::fabs(m - left) < tolerance) return "left-center";
    return "right-center";
}

}  // namespace zelvon::shell

// ---- placement on the desktop ----

namespace zelvon::shell {

platform::OsResult<void> set_window_pos_checked(platform::Hwnd hwnd, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height) {
    constexpr std::uint32_t flags = platform::SWP_NOZORDER | platform::SWP_NOACTIVATE;
    if (auto r = platform::set_window_pos(hwnd, x, y, width, height, flags); !r)
        return platform::Err{r.error()};
    auto rect = platform::get_window_rect(hwnd);
    // A rectangle that cannot be read back is taken as a successful move.
    if (!rect) return {};
    // The far edges are summed in 64 bits, since x + width could overflow near the int32 limit.
    const bool landed = rect->left == x && rect->top == y &&
                        std::int64_t{rect->right} == std::int64_t{x} + width &&
                        std::int64_t{rect->bottom} == std::int64_t{y} + height;
    if (landed) return {};
    // The system may have adjusted the first move; one more try, then accept it.
    if (auto r = platform::set_window_pos(hwnd, x, y, width, height, flags); !r)
        return platform::Err{r.error()};
    (void)platform::get_window_rect(hwnd);
    // The second result is not compared, so success means the system accepted the call, not that
    // the window is exactly at the requested place.
    return {};
}

platform::Result<void> place_pill_on_monitor(const platform::Window& window, const std::string& preset,
                                             const platform::MonitorGeometry& monitor) {
    const double s = monitor.scale;
    // Work sizes are unsigned; one above the int32 maximum is clamped to it instead of turning
    // negative.
    const auto work = [](std::uint32_t v) { return clamp_i32(static_cast<std::int64_t>(v)); };
    const PillPosition pos = compute_pill_position(preset, monitor.work_x, monitor.work_y,
                                                   work(monitor.work_width), work(monitor.work_height), s);
    {
        // The lock ends with this block and is not held during the window calls below. Visible
        // regions are kept, while the interaction regions are emptied and the flyout counts as
        // closed.
        auto state = PILL_STATE.lock_or_die("PILL_STATE");
        state->flyout_open = false;
        state->interaction_regions.clear();
        state->dock_preset = preset;
        state->docked_x = pos.x;
        state->docked_y = pos.y;
    }
    // Copied out under the lock so that the region is applied from a private list after the lock
    // is released.
    std::vector<InteractionRect> visual;
    {
        auto state = PILL_STATE.lock_or_die("PILL_STATE");
        visual = state->visual_regions;
    }
    set_window_region_from_rects(window, visual, s);

    auto hwnd = platform::native_handle(window);
    if (!hwnd) return platform::err(hwnd.error());
    // The size is sent along with the position because the same logical size has another pixel
    // size on a monitor of another scale.
    if (auto moved = set_window_pos_checked(*hwnd, pos.x, pos.y, scaled_length(PILL_LOGICAL_WIDTH, s),
                                            scaled_length(PILL_LOGICAL_HEIGHT, s));
        !moved)
        return platform::err(platform::os_error_text(moved.error()));
    return {};
}

// A missing window or monitor still answers the preset as a success, with nothing moved or
// recorded. Only a failed monitor query or placement gives an error, so success alone does not
// prove that the pill was docked.
platform::Result<std::string> dock_pill_to_preset(const std::string& preset, platform::AppHandle app) {
    auto window = platform::get_window(app, "main");
    if (!window) return preset;
    auto monitor = platform::current_monitor(*window);
    if (!monitor) return platform::err(monitor.error());
    if (!*monitor) return preset;
    if (auto placed = place_pill_on_monitor(*window, preset, **monitor); !placed)
        return platform::err(placed.error());
    return preset;
}

Result<std::string> dock_pill_position(AppHandle app, const std::string& preset) {
    return dock_pill_to_preset(preset, app);
}

// Where the drag ended matters only through the monitor the window is now on; the edge comes from
// the preset.
Result<std::string> finish_dock_drag(AppHandle app, const std::string& preset) {
    return dock_pill_to_preset(preset, app);
}

// Docks nothing and answers the default when the pill's place cannot be read.
Result<std::string> snap_to_nearest_edge(AppHandle app) {
    const std::string fallback(DEFAULT_DOCK_PRESET);
    auto window = platform::get_window(app, "main");
    if (!window) return fallback;
    auto monitor = platform::current_monitor(*window);
    if (!monitor || !*monitor) return fallback;
    auto pos = platform::outer_position(*window);
    if (!pos) return fallback;
    // The edge is chosen on the whole monitor, but the pill is then placed inside the work area. A
    // failure from here on is returned as an error, not replaced by the default.
    return dock_pill_to_preset(nearest_edge_preset(pos->x, pos->y, **monitor), app);
}

}  // namespace zelvon::shell

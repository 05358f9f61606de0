#include "shell/pill_geometry.hpp"

#include <cmath>
#include <limits>

namespace zelvon::shell {

namespace {

constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();

// Sums of screen coordinates stay in 64 bits and are clamped back, so an absurd
// work area cannot overflow.
std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(v < I32_MIN ? I32_MIN : v > I32_MAX ? I32_MAX : v);
}

}  // namespace

std::int32_t saturating_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(I32_MIN)) return static_cast<std::int32_t>(I32_MIN);
    if (value >= static_cast<double>(I32_MAX)) return static_cast<std::int32_t>(I32_MAX);
    return static_cast<std::int32_t>(value);
}

std::int32_t scaled_length(double logical, double s) { return saturating_i32(std::round(logical * s)); }

DockSide dock_side(std::string_view preset) {
    if (preset == "left" || preset == "kiri" || preset == "left-center") return DockSide::Left;
    if (preset == "right" || preset == "kanan" || preset == "right-center") return DockSide::Right;
    if (preset == "center" || preset == "tengah") return DockSide::Center;
    return DockSide::Bottom;
}

PillPosition compute_pill_position(std::string_view preset, std::int32_t work_x,
                                   std::int32_t work_y, std::int32_t work_width,
                                   std::int32_t work_height, double s) {
    const std::int64_t w = scaled_length(PILL_LOGICAL_WIDTH, s);
    const std::int64_t h = scaled_length(PILL_LOGICAL_HEIGHT, s);
    const std::int64_t m = scaled_length(PILL_LOGICAL_MARGIN, s);
    const std::int64_t wx = work_x, wy = work_y, ww = work_width, wh = work_height;

    // Integer division truncates toward zero: a leftover of -3 centres at -1.
    const std::int32_t centred_x = clamp_i32(wx + clamp_i32(ww - w) / 2);
    const std::int32_t centred_y = clamp_i32(wy + clamp_i32(wh - h) / 2);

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
    const double cx = (static_cast<double>(window_x) - monitor.x) / s + PILL_LOGICAL_WIDTH / 2;
    const double cy = (static_cast<double>(window_y) - monitor.y) / s + PILL_LOGICAL_HEIGHT / 2;
    const double bottom = monitor.height / s - cy;
    const double top = cy;
    const double left = cx;
    const double right = monitor.width / s - cx;

    double m = bottom;
    for (double d : {top, left, right})
        if (d < m) m = d;

    constexpr double tolerance = 0.001;
    if (std::fabs(m - bottom) < tolerance) return "bottom-center";
    if (std::fabs(m - top) < tolerance) return "top-center";
    if (std::fabs(m - left) < tolerance) return "left-center";
    return "right-center";
}

}  // namespace zelvon::shell

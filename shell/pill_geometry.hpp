#pragma once
// Where the pill window goes: dock presets, the position rule, the verified move
// every placement uses, and docking on the pill's current monitor.
#include <cstdint>
#include <string>
#include <string_view>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::shell {

inline constexpr double PILL_LOGICAL_WIDTH = 480.0;
inline constexpr double PILL_LOGICAL_HEIGHT = 500.0;
inline constexpr double PILL_LOGICAL_MARGIN = 4.0;
inline constexpr std::string_view DEFAULT_DOCK_PRESET = "bottom-center";

// Truncation toward zero that saturates at the limits of int32; NaN gives 0.
std::int32_t saturating_i32(double value);
// A logical length on a monitor of scale `s`: rounded to the nearest integer,
// halves away from zero, then saturated (562.5 gives 563).
std::int32_t scaled_length(double logical, double s);

enum class DockSide { Left, Right, Center, Bottom };
// Exact, case-sensitive: anything not named docks at the bottom.
DockSide dock_side(std::string_view preset);

struct PillPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PillPosition&) const = default;
};

// The pill's top-left corner in physical pixels for a preset on a work area.
PillPosition compute_pill_position(std::string_view preset, std::int32_t work_x,
                                   std::int32_t work_y, std::int32_t work_width,
                                   std::int32_t work_height, double s);

// The preset of the whole-monitor edge nearest to the pill's centre, with the pill's
// top-left corner at (window_x, window_y); ties go to bottom, then top, then left.
std::string nearest_edge_preset(std::int32_t window_x, std::int32_t window_y,
                                const platform::MonitorGeometry& monitor);

// SetWindowPos without Z-order or activation change, read back once and retried
// once when the window did not land where asked.
platform::OsResult<void> set_window_pos_checked(platform::Hwnd hwnd, std::int32_t x,
                                                std::int32_t y, std::int32_t width,
                                                std::int32_t height);

// Records the dock in the pill state, re-applies the visible rectangles at this
// monitor's scale and moves the window. Main thread only.
platform::Result<void> place_pill_on_monitor(const platform::Window& window,
                                             const std::string& preset,
                                             const platform::MonitorGeometry& monitor);

// Docks "main" on its current monitor; answers the preset or an error text.
platform::Result<std::string> dock_pill_to_preset(const std::string& preset,
                                                  platform::AppHandle app);

}  // namespace zelvon::shell

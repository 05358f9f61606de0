#include "shell/pill_region.hpp"

#include <array>
#include <cmath>

#include "shell/pill_geometry.hpp"

namespace zelvon::shell {

namespace {

struct Shape {
    double left, top, right, bottom;
};

// Built-in hover shapes of the 480 x 500 window, edges inclusive.
// Rows: flyout open, expanded, collapsed. Columns: left, right, bottom.
constexpr std::array<std::array<Shape, 3>, 3> BUILT_IN_SHAPES{{
    {{{12, 50, 420, 450}, {60, 50, 468, 450}, {60, 50, 420, 488}}},
    {{{12, 130, 65, 370}, {415, 130, 468, 370}, {100, 440, 380, 488}}},
    {{{12, 218, 42, 282}, {438, 218, 468, 282}, {208, 458, 272, 488}}},
}};

// NaN compares false everywhere, so a NaN point never hits.
bool inside(double x, double y, double left, double top, double right, double bottom) {
    return left <= x && x <= right && top <= y && y <= bottom;
}

}  // namespace

platform::NativeRect physical_rect(const InteractionRect& r, double scale) {
    return {saturating_i32(std::floor(scale * r.x)), saturating_i32(std::floor(scale * r.y)),
            saturating_i32(std::ceil((r.x + r.width) * scale)),
            saturating_i32(std::ceil((r.y + r.height) * scale))};
}

bool hit_test_pill(double x, double y, const std::vector<InteractionRect>& interaction_regions,
                   std::string_view dock_preset, bool flyout_open, bool expanded) {
    if (!interaction_regions.empty()) {
        for (const auto& r : interaction_regions)
            if (inside(x, y, r.x, r.y, r.x + r.width, r.y + r.height)) return true;
        return false;
    }
    const std::size_t row = flyout_open ? 0 : expanded ? 1 : 2;
    std::size_t column = 2;
    switch (dock_side(dock_preset)) {
        case DockSide::Left: column = 0; break;
        case DockSide::Right: column = 1; break;
        case DockSide::Center:
        case DockSide::Bottom: column = 2; break;
    }
    const Shape& s = BUILT_IN_SHAPES[row][column];
    return inside(x, y, s.left, s.top, s.right, s.bottom);
}

}  // namespace zelvon::shell

#pragma once
// The simulated desktop's window placement and regions, as tests see them. Regions
// are sets of rectangles behind numbered handles; a handle handed to a window
// belongs to the system afterwards.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sim/sim_app.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::sim {

// The next `times` moves of any window land (dx, dy) off the position asked for,
// as when the system keeps a window on screen.
void displace_moves(int times, std::int32_t dx, std::int32_t dy);

// After `successes` more regions are created, the next creation fails (once).
void fail_region_create_after(int successes);

// Regions created and neither handed to a window nor deleted.
std::size_t live_regions();
// Deletes of a handle that was not live (never created, already deleted, or owned
// by the system since it was handed to a window).
std::size_t foreign_region_deletes();
// The rectangles of a live region.
std::optional<std::vector<platform::NativeRect>> region_rects(platform::Region region);

// Does a window's region let the point (window coordinates) show?
bool region_contains(const SimRegion& region, std::int32_t x, std::int32_t y);

}  // namespace zelvon::sim

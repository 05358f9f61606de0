#pragma once
// The rule behind monitor_from_point_nearest, shared by the backends that answer it
// from a list of monitors: the monitor holding the point, else the nearest one (the
// first of equals); its handle is its place in the list, counted from 1.
#include <cstdint>
#include <limits>
#include <vector>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::platform {

inline Hmonitor nearest_monitor(const std::vector<MonitorGeometry>& monitors, Point pt) {
    Hmonitor best = 0;
    std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        std::int64_t right = std::int64_t{m.x} + m.width, bottom = std::int64_t{m.y} + m.height;
        std::int64_t dx = pt.x < m.x ? m.x - pt.x : (pt.x >= right ? pt.x - right + 1 : 0);
        std::int64_t dy = pt.y < m.y ? m.y - pt.y : (pt.y >= bottom ? pt.y - bottom + 1 : 0);
        if (dx * dx + dy * dy < best_d) best_d = dx * dx + dy * dy, best = i + 1;
    }
    return best;
}

}  // namespace zelvon::platform

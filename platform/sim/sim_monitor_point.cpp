// MonitorFromPoint on the simulated desktop: a monitor's handle is its place in the
// monitor list, counted from 1.
#include <cstdint>
#include <limits>

#include "platform/sim/sim_app.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::platform {

Hmonitor monitor_from_point_nearest(Point pt) {
    auto ms = sim::monitors();
    Hmonitor best = 0;
    std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < ms.size(); ++i) {
        const auto& m = ms[i];
        std::int64_t right = std::int64_t{m.x} + m.width, bottom = std::int64_t{m.y} + m.height;
        std::int64_t dx = pt.x < m.x ? m.x - pt.x : (pt.x >= right ? pt.x - right + 1 : 0);
        std::int64_t dy = pt.y < m.y ? m.y - pt.y : (pt.y >= bottom ? pt.y - bottom + 1 : 0);
        std::int64_t d = dx * dx + dy * dy;
        if (d < best_d) best_d = d, best = i + 1;
    }
    return best;
}

}  // namespace zelvon::platform

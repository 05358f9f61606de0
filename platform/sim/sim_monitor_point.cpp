// MonitorFromPoint on the simulated desktop, over the test's monitor list.
#include "platform/sim/sim_app.hpp"
#include "zelvon/platform/nearest_monitor.hpp"

namespace zelvon::platform {

Hmonitor monitor_from_point_nearest(Point pt) { return nearest_monitor(sim::monitors(), pt); }

}  // namespace zelvon::platform

// MonitorFromPoint on the Linux desktop, over GDK's monitor list (primary first),
// which is read on the main thread.
#include "platform/linux/linux_app.hpp"
#include "zelvon/platform/nearest_monitor.hpp"

namespace zelvon::linux_desktop {
std::vector<platform::MonitorGeometry> monitor_list();  // window.cpp
}

namespace zelvon::platform {

Hmonitor monitor_from_point_nearest(Point pt) {
    return linux_desktop::query_on_main([pt] { return nearest_monitor(linux_desktop::monitor_list(), pt); });
}

}  // namespace zelvon::platform

// The simulated desktop has no audio threads: it notes the request for tests.
#include "platform/sim/sim.hpp"
#include "zelvon/platform/webview.hpp"

namespace zelvon::platform {

void raise_capture_priority(AppHandle) { sim::record("raise_capture_priority"); }

}  // namespace zelvon::platform

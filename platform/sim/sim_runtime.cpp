// The asynchronous runtime's blocking pool on the simulated desktop: work waits in
// the main-thread queue until a test pumps it, so a call's late answer is observable.
#include "platform/sim/sim.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::platform {

void spawn_blocking(std::function<void()> work) {
    sim::record("spawn_blocking");
    sim::post(std::move(work));
}

}  // namespace zelvon::platform

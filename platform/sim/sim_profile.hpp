#pragma once
// The simulated profile folder: what a probe of it answers, the storage files it holds, and
// the files set aside from it.
#include <string>
#include <vector>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/profile.hpp"

namespace zelvon::sim {

// What the next probes answer (the folder field is filled in by the probe).
void set_profile_probe(platform::ProfileProbe probe);
int profile_probes();
void set_profile_storage_files(std::vector<platform::StorageFile> files);
// The paths renamed aside, as "from -> to".
std::vector<std::string> set_aside_files();

}  // namespace zelvon::sim

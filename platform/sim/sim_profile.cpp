// The profile folder on the simulated desktop: a healthy, writable folder unless a test says
// otherwise.
#include "platform/sim/sim_profile.hpp"

#include <algorithm>
#include <utility>

namespace zelvon::sim {
namespace {

struct Profile {
    // The starting probe describes an existing, readable and writable folder with 10 GiB free (10
    // shifted left by 30 bits). A reset brings it back.
    platform::ProfileProbe probe = [] {
        platform::ProfileProbe p;
        p.exists = p.readable = p.writable = true;
        p.free_bytes = 10ull << 30;
        return p;
    }();
    int probes = 0;
    std::vector<platform::StorageFile> files;
    std::vector<std::string> set_aside;
};

Profile& state() {
    static Profile p;
    return p;
}

const ResetHook reset_profile([] { state() = Profile{}; });

}  // namespace

void set_profile_probe(platform::ProfileProbe probe) {
    Guard g(mutex());
    state().probe = std::move(probe);
}

int profile_probes() {
    Guard g(mutex());
    return state().probes;
}

void set_profile_storage_files(std::vector<platform::StorageFile> files) {
    Guard g(mutex());
    state().files = std::move(files);
}

std::vector<std::string> set_aside_files() {
    Guard g(mutex());
    return state().set_aside;
}

}  // namespace zelvon::sim

namespace zelvon::platform {

std::string profile_folder(const std::string& identifier) { return "/sim/profile/" + identifier; }

ProfileProbe probe_profile(const std::string& folder) {
    sim::Guard g(sim::mutex());
    auto& s = sim::state();
    ++s.probes;
    sim::record("probe_profile " + folder);
    // The folder is filled in on a copy, so the answer names the folder asked about, whatever
    // folder the test's probe carried.
    ProfileProbe p = s.probe;
    p.folder = folder;
    return p;
}

// The folder argument is ignored: each caller gets the one list that the test set.
std::vector<StorageFile> profile_storage_files(const std::string&) {
    sim::Guard g(sim::mutex());
    return sim::state().files;
}

Result<std::string> set_aside_file(const std::string& path, const std::string& suffix) {
    sim::Guard g(sim::mutex());
    // A scripted failure returns before anything changes, so the file stays listed and no rename
    // is noted.
    if (auto e = sim::failure("set_aside_file")) return err(*e);
    auto& s = sim::state();
    // Path "/p/db" with suffix ".old" is noted as "/p/db -> /p/db.old".
    s.set_aside.push_back(path + " -> " + path + suffix);
    // Dropping the entry makes later listings look as if the file had moved. A path that was not
    // listed is still noted and succeeds.
    std::erase_if(s.files, [&](const StorageFile& f) { return f.path == path; });
    return path + suffix;
}

}  // namespace zelvon::platform

/*
 * Judges whether the profile folder can hold the pages' data and reports that as JSON.
 * check_profile_at_start must come first: it stores the folder that check_local_storage later
 * probes, keeps the state found then, and moves damaged SQLite files aside. Both share one
 * mutex-guarded record, so page checks wait for the start-up scan if they overlap.
 */
#include "shell/profile_check.hpp"

#include <mutex>
#include <optional>
#include <vector>

namespace zelvon::shell {
namespace {

using nlohmann::ordered_json;

// The mutex guards all the other fields. The start-up probe is not kept in `last`, so the first
// page check probes afresh; `last` means something only once probed_at is set.
struct Checks {
    std::mutex lock;
    std::string folder;
    ProfileState at_start = ProfileState::ok;
    std::vector<std::string> set_aside;  // not yet reported
    std::optional<platform::Instant> probed_at;
    platform::ProfileProbe last;
};

Checks& checks() {
    static Checks c;
    return c;
}

// Reads n bytes, at most 4, with the highest first: 0x10 0x00 gives 4096. The caller must have
// checked the length. The cast keeps bytes above 0x7F from being sign-extended.
std::uint32_t be(const std::string& h, std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(h[at + i]);
    return v;
}

}  // namespace

const char* profile_state_name(ProfileState s) {
    switch (s) {
        case ProfileState::ok: return "ok";
        case ProfileState::full: return "full";
        case ProfileState::read_only: return "read-only";
        case ProfileState::unavailable: return "unavailable";
    }
    return "unavailable";
}

// A writable folder can still be full: 5 MiB free is below the 8 MiB margin, while exactly 8 MiB
// is ok.
ProfileState classify_profile(const platform::ProfileProbe& p) {
    if (!p.exists || !p.readable) return ProfileState::unavailable;
    if (!p.writable) {
        switch (p.write_failure) {
            case platform::WriteFailure::no_space: return ProfileState::full;
            case platform::WriteFailure::read_only: return ProfileState::read_only;
            default: return ProfileState::unavailable;
        }
    }
    return p.free_bytes < STORAGE_FREE_MARGIN ? ProfileState::full : ProfileState::ok;
}

bool storage_file_damaged(const platform::StorageFile& f) {
    if (f.size == 0) return false;
    static const std::string magic("SQLite format 3\0", 16);
    // The length tests come first, as the reads below reach up to byte 95 of the header.
    if (f.size < 100 || f.header.size() < 100 || f.header.compare(0, 16, magic) != 0) return true;
    std::uint32_t page = be(f.header, 16, 2);
    // 65536 doesn't fit the two-byte field, so the SQLite format stores it as 1.
    if (page == 1) page = 65536;
    // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 5000 & 4999 is
    // not.
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return true;
    if (f.size % page != 0) return true;
    // The page count in the header holds only while the change counter it was written with
    // matches; older writers leave it stale.
    const std::uint32_t pages = be(f.header, 28, 4);
    // Ten pages of 4096 need 40960 bytes, so a file of 36864 was cut short. The product is taken
    // in 64 bits because it can exceed 32.
    if (pages != 0 && be(f.header, 24, 4) == be(f.header, 92, 4) && f.size < std::uint64_t{pages} * page) return true;
    return false;
}

std::string set_aside_suffix(std::time_t now) {
    std::tm utc{};
#ifdef _WIN32
    // The two variants take their arguments in opposite order.
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(".damaged-") + buf;
}

void check_profile_at_start(const std::string& identifier, std::time_t now) {
    Checks& c = checks();
    std::lock_guard g(c.lock);
    // Stored before the early return, so that later page checks can probe a folder created after
    // this.
    c.folder = platform::profile_folder(identifier);
    const platform::ProfileProbe probe = platform::probe_profile(c.folder);
    // A first start: the engine makes the folder.
    if (!probe.exists) return;
    c.at_start = classify_profile(probe);
    if (c.at_start != ProfileState::ok) platform::log_line("The profile " + c.folder + " is " + profile_state_name(c.at_start) + ": " + probe.error);
    for (const auto& file : platform::profile_storage_files(c.folder)) {
        if (!storage_file_damaged(file)) continue;
        auto moved = platform::set_aside_file(file.path, set_aside_suffix(now));
        if (moved) {
            platform::log_line("A damaged storage file was set aside as " + *moved);
            c.set_aside.push_back(*moved);
        } else {
            // A file that can't be moved is only logged, and the loop goes on to the others.
            platform::log_line("A damaged storage file could not be set aside: " + moved.error());
        }
    }
}

ordered_json check_local_storage(const std::string& label, platform::Instant now) {
    Checks& c = checks();
    std::lock_guard g(c.lock);
    // A probe 300 ms old is reused, one of 500 ms is not. A time before the last probe also forces
    // a new one, as the negative difference would otherwise pass as recent.
    if (!c.probed_at || now - *c.probed_at >= STORAGE_CHECK_REUSE || now < *c.probed_at) {
        c.last = platform::probe_profile(c.folder);
        c.probed_at = now;
    }
    ordered_json out{{"state", profile_state_name(classify_profile(c.last))},
             {"folder", c.folder},
             {"freeBytes", c.last.free_bytes},
             {"atStart", profile_state_name(c.at_start)},
             {"setAside", ordered_json::array()}};
    // Other labels get an empty list and leave the names waiting for the dashboard.
    if (label == "dashboard") {
        for (const auto& name : c.set_aside) out["setAside"].push_back(name);
        c.set_aside.clear();
    }
    return out;
}

void reset_profile_check() {
    Checks& c = checks();
    std::lock_guard g(c.lock);
    c.folder.clear();
    c.at_start = ProfileState::ok;
    c.set_aside.clear();
    // Without this, a check soon afterwards would be answered from the cleared probe.
    c.probed_at.reset();
    c.last = {};
}

}  // namespace zelvon::shell

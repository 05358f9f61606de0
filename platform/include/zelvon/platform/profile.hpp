#pragma once
// The web engine's data folder (the profile) as the shell checks it: the engine writes the
// pages' local storage there on its own and drops writes it cannot make without telling the
// pages, so the shell looks at the folder itself.
#include <cstdint>
#include <string>
#include <vector>

#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

// Why a probe file could not be written.
enum class WriteFailure { none, no_space, read_only, other };

struct ProfileProbe {
    std::string folder;
    bool exists = false;    // the folder is there (the engine makes it on a first start)
    bool readable = false;  // its entries can be listed
    bool writable = false;  // a probe file was written, synced, read back and removed
    WriteFailure write_failure = WriteFailure::none;
    std::string error;      // the system's text for what failed
    std::uint64_t free_bytes = 0;  // what an unprivileged writer may still use
};

// The profile folder of the application with this identifier.
std::string profile_folder(const std::string& identifier);

// Looks at the folder: lists it, writes a probe file and reads it back, asks for free space.
ProfileProbe probe_profile(const std::string& folder);

// One of the engine's local-storage database files under the folder.
struct StorageFile {
    std::string path;
    std::uint64_t size = 0;
    std::string header;  // its first bytes (at most 100: the database header)
};
std::vector<StorageFile> profile_storage_files(const std::string& folder);

// Renames `path`, and the journal files kept beside it, to the same names followed by
// `suffix`; answers the new name of `path`. Nothing is deleted.
Result<std::string> set_aside_file(const std::string& path, const std::string& suffix);

}  // namespace zelvon::platform

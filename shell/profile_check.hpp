#pragma once
// Whether the pages' local storage can be trusted: the web engine writes it to the profile
// folder on its own and drops what it cannot write without telling the pages. The shell checks
// the folder at start-up (setting aside a storage file the engine could not use, before any
// page loads) and again when a page asks after its writes.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "zelvon/platform/profile.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {

// Below this much free space a write of a large note (and the database's journal beside it)
// may not fit: the folder counts as full.
constexpr std::uint64_t STORAGE_FREE_MARGIN = 8ull << 20;
// A page's check within this time of the last probe is answered from it. Shorter than the
// pages' wait between a write and its check, so that the probe answering is always newer than
// the write it confirms.
constexpr std::chrono::milliseconds STORAGE_CHECK_REUSE{500};

enum class ProfileState { ok, full, read_only, unavailable };
const char* profile_state_name(ProfileState s);
ProfileState classify_profile(const platform::ProfileProbe& probe);

// A database file the engine cannot use: too short for its header, not a database, a page
// size that is not one, or cut short of its pages. An empty file is a new database.
bool storage_file_damaged(const platform::StorageFile& file);

// ".damaged-" and the time in UTC (20261218T043000Z).
std::string set_aside_suffix(std::time_t now);

// Start-up, before the pages load: probes the folder and sets aside each damaged storage file.
void check_profile_at_start(const std::string& identifier, std::time_t now);

// A page's check: {"state", "folder", "freeBytes", "atStart", "setAside"}. The files set aside
// at start-up are listed once, to the first page of `reporting_label` that asks.
nlohmann::ordered_json check_local_storage(const std::string& label, platform::Instant now);

void reset_profile_check();

}  // namespace zelvon::shell

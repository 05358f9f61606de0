#pragma once
// The updater facility the pages drive: check the release feed, download the package with
// progress, verify its signature against the configured public key, install it in place of
// the running program. Both backends answer the "updater|..." and "resources|close" page calls
// through `run_updater_call`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::platform::updater {

struct Release {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string url;
    std::string signature;  // base64 text of the detached signature file
    nlohmann::json raw;
};

// The release platform key of this build, as the feed's "platforms" names it.
std::string_view target();

// -1, 0 or 1; versions that are not "MAJOR.MINOR.PATCH[-pre][+build]" (an optional "v") fail.
Result<int> compare_versions(std::string_view a, std::string_view b);

// The feed's release description against the running version: a release when it is newer.
Result<std::optional<Release>> read_release(std::string_view feed_text, std::string_view current_version);

// Checks a detached signature (minisign's format, both its pure and pre-hashed forms, and the
// signature over the trusted comment) of `data` against the public key text.
Result<void> verify_signature(std::string_view pubkey_b64, std::string_view signature_b64, std::string_view data);

// Only https, or http to this machine (the local stand-in).
bool allowed_address(std::string_view url);

// Writes the package beside the program and renames it over it, so a failure leaves the
// old program whole.
Result<void> install_package(std::string_view package, const std::string& program_path);

// One page call of the updater or of its resources. `emit(event, payload)` sends an event to
// the calling window. The work runs off the calling thread; `responder` answers once.
void run_updater_call(const std::string& op, const nlohmann::json& args, const nlohmann::json& settings,
                      const std::string& current_version, std::function<void(std::string, std::string)> emit,
                      const Responder& responder);

// Forgets every pending update (tests).
void reset_for_tests();

}  // namespace zelvon::platform::updater

#pragma once
// The recording relay: any page asks the pill's page for a recording action, and
// the pill's page publishes its recording state to every page.
#include <nlohmann/json.hpp>

#include <string>

#include "shell/commands.hpp"

namespace zelvon::shell {

inline constexpr const char* RECORDING_COMMAND_EVENT = "zelvon://recording-command";
inline constexpr const char* RECORDING_STATE_EVENT = "zelvon://recording-state";
inline constexpr const char* ERR_INVALID_RECORDING_ACTION = "Aksi rekaman tidak valid";

bool is_recording_action(const std::string& action);
// Whether a broadcast state says a dictation is in progress.
bool is_active_recording_state(const nlohmann::json& payload);
// Compact, the members of every object in ascending byte order of their keys.
std::string compact_sorted_json(const nlohmann::json& value);

}  // namespace zelvon::shell

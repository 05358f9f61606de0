#pragma once
// The volume-mute key carried out by the sound server.
#include <optional>
#include <string_view>

#include "zelvon/platform/result.hpp"

namespace zelvon::linux_desktop {

// One press of the mute key: mutes the default output, remembering its state, or gives the
// output it muted that state back. An error when no sound server answers; then nothing changed.
platform::Result<void> press_sound_mute();

// The state in pactl's answer to get-sink-mute; none when the text holds none.
std::optional<bool> parse_sink_mute(std::string_view pactl_output);

}  // namespace zelvon::linux_desktop

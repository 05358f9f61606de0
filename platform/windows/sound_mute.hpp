#pragma once
// The volume-mute key carried out on the default output endpoint.
#include "zelvon/platform/result.hpp"

namespace zelvon::windows_desktop {

// One press of the mute key: mutes the default output endpoint, remembering its state, or
// gives the endpoint it muted that state back. The system's error when there is no output
// endpoint (or it cannot be reached); then nothing changed.
platform::Result<void> press_sound_mute();

}  // namespace zelvon::windows_desktop

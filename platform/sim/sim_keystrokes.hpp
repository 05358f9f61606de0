#pragma once
// The simulated keystroke simulator, as tests see it: what reached the focused
// application, and failures with the simulator's own texts.
#include <string>
#include <vector>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/keystrokes.hpp"

namespace zelvon::sim {

// Every key event sent, in order: "down 0x11", "down \"v\"", "up \"v\"", "up 0x11"
// (a click is a down and an up; keys released on discard are listed too).
std::vector<std::string> sent_keys();
void clear_sent_keys();

// The next `times` operations of this direction fail with `text` (one of
// platform::keystroke_error) and send nothing. Creation: the switch "keystroke_create".
void fail_keystroke(platform::KeyDirection direction, std::string text, int times = -1);

}  // namespace zelvon::sim

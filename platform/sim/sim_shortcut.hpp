#pragma once
// The simulated global-shortcut facility, as tests see it. Registrations and
// unregistrations go to the operation log as "register_shortcut Control+Shift+KeyD"
// and "unregister_shortcut ..."; the failure switches "register_shortcut" and
// "unregister_shortcut" make them fail with a text of the test's choosing.
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/shortcut.hpp"

namespace zelvon::sim {

using platform::describe_shortcut;
// The combination of `text` (which must parse) is held by another application.
void take_shortcut_elsewhere(std::string_view text);
// The values registered by the application, described, in registration order.
std::vector<std::string> registered_shortcuts();

// The user presses or releases the combination of `text` (which must parse): the
// builder's handler hears of it when the application registered it. Answers
// whether it was reported.
bool report_shortcut(std::string_view text, platform::ShortcutState state);

}  // namespace zelvon::sim

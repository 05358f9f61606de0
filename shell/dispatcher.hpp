#pragma once
// The one entry of page calls into the shell: recognises the 41 command names,
// reads their arguments, runs their bodies and answers each call exactly once.
#include <string>
#include <string_view>

#include "zelvon/platform/app.hpp"

namespace zelvon::shell {

// True when the name is one of the shell's commands: the call is then answered by
// the shell (auto_paste later, when its work ends). False leaves the call
// unanswered for the framework's not-found error.
bool dispatch_command(platform::CommandCall call);

}  // namespace zelvon::shell

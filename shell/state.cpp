/*
 * Defines the shell's shared values and flags and can put them all back to their starting values.
 */
#include "shell/state.hpp"

#include <cstdlib>

namespace zelvon::shell {

Guarded<std::optional<platform::Instant>> PILL_SHOWN_SINCE;
Guarded<std::optional<std::string>> CAPTURED_MODIFIERS;
Guarded<std::string> ACTIVE_SHORTCUT;
Guarded<PillState> PILL_STATE;

Flag CURSOR_PASSTHROUGH{true};
Flag MEDIA_MUTED{false};
Flag DRAG_OVERLAY_REVEALED{false};
Flag SHORTCUT_CAPTURE_ACTIVE{false};
Flag SHORTCUT_HELD{false};
Flag DOCK_DRAG_ACTIVE{false};
Flag RESTART_REQUESTED{false};
Flag DICTATION_ACTIVE{false};

// abort() runs no destructors and unwinds nothing, so the log line has to come first.
void fatal_internal_error(const std::string& what) {
    platform::log_line("fatal internal error: " + what);
    std::abort();
}

// Each value is reset under its own lock in turn, so another thread can see some reset and others
// not yet.
void reset_shell_state() {
    PILL_SHOWN_SINCE.reset();
    CAPTURED_MODIFIERS.reset();
    ACTIVE_SHORTCUT.reset();
    PILL_STATE.reset();
    // A new flag must be added to this list too, or it keeps its value across a reset.
    for (Flag* f : {&CURSOR_PASSTHROUGH, &MEDIA_MUTED, &DRAG_OVERLAY_REVEALED, &SHORTCUT_CAPTURE_ACTIVE,
                    &SHORTCUT_HELD, &DOCK_DRAG_ACTIVE, &RESTART_REQUESTED, &DICTATION_ACTIVE})
        f->reset();
}

}  // namespace zelvon::shell

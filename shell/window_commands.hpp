#pragma once
// The pages' control of their windows. Each command looks its window up by label
// when it runs, drops the errors of the window operations and answers null; the
// dashboard commands fall back to the pill window "main" when there is no dashboard.
#include "shell/commands.hpp"

namespace zelvon::shell {

inline constexpr double DASHBOARD_MODE_WIDTH = 1120.0;
inline constexpr double DASHBOARD_MODE_HEIGHT = 740.0;

// Unmaximizes a maximized window and maximizes any other; nothing when the query fails.
void toggle_maximize(const Window& window);

}  // namespace zelvon::shell

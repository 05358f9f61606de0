#pragma once
// Restart or reload when a process behind a window's web view fails.
#include <optional>
#include <string>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"
#include "zelvon/platform/webview.hpp"

namespace zelvon::shell {

// Watches the window's web view for the life of the view.
void attach_webview_watchdog(platform::AppHandle app, const platform::Window& window);
// The setup hook's step: a watchdog for "main", "dashboard" and "scratchpad", in this
// order, each that exists.
platform::Result<void> attach_webview_watchdogs(platform::AppHandle app);

// One failure notification of the web view of `label`; `sender` is the view that
// reported it, when known. Answers the reload's outcome, or success.
platform::Result<void> on_webview_process_failed(platform::AppHandle app, const std::string& label,
                                                 const std::optional<platform::Window>& sender,
                                                 platform::ProcessFailedKind kind);

}  // namespace zelvon::shell

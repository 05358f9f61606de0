#include "shell/webview_watchdog.hpp"

#include "shell/state.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {

using platform::ProcessFailedKind;

void attach_webview_watchdog(platform::AppHandle app, const platform::Window& window) {
    std::string label = window.label;
    auto attached = platform::on_process_failed(window, [app, label, window](ProcessFailedKind kind) {
        // The web view has nobody to hand a failed reload to; it stays as it is.
        (void)on_webview_process_failed(app, label, window, kind);
    });
    if (!attached)
        platform::log_line("Could not watch " + std::string(platform::web_engine_name()) +
                           " crashes: " + attached.error());
}

platform::Result<void> attach_webview_watchdogs(platform::AppHandle app) {
    for (const char* label : {"main", "dashboard", "scratchpad"})
        if (auto window = platform::get_window(app, label)) attach_webview_watchdog(app, *window);
    return {};
}

platform::Result<void> on_webview_process_failed(platform::AppHandle app, const std::string& label,
                                                 const std::optional<platform::Window>& sender,
                                                 ProcessFailedKind kind) {
    switch (kind) {
        case ProcessFailedKind::BrowserProcessExited:
            platform::log_line(std::string(platform::web_engine_name()) + " browser process exited; restarting Zelvon");
            // Every window may report the same exit; only the first restarts.
            if (claim_restart()) platform::restart_app(app);
            return {};
        case ProcessFailedKind::RenderProcessUnresponsive:
            // A reload would end the dictation; a page that stays hung is reported again.
            if (DICTATION_ACTIVE.load()) {
                platform::log_line(std::string(platform::web_engine_name()) + " renderer for " + label +
                                   " is unresponsive during a dictation; not reloaded");
                return {};
            }
            [[fallthrough]];
        case ProcessFailedKind::RenderProcessExited:
            platform::log_line(std::string(platform::web_engine_name()) + " renderer for " + label + " failed (" +
                               std::to_string(static_cast<std::int32_t>(kind)) + "); reloading");
            if (label == "main") {
                // The reloaded pill page starts with no dictation and no flyout.
                DICTATION_ACTIVE.exchange(false);
                PILL_STATE.lock_or_die("PILL_STATE")->flyout_open = false;
            }
            if (sender) return platform::reload(*sender);
            return {};
        default:
            return {};
    }
}

}  // namespace zelvon::shell

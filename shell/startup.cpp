#include "shell/startup.hpp"

#include <ctime>
#include <exception>
#include <optional>

#include "shell/commands.hpp"
#include "shell/profile_check.hpp"
#include "shell/context/assets.hpp"
#include "shell/context/capability.hpp"
#include "shell/dispatcher.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/modifier_shortcut.hpp"
#include "shell/pill_geometry.hpp"
#include "shell/pill_region.hpp"
#include "shell/tray.hpp"
#include "shell/pill_watcher.hpp"
#include "shell/webview_watchdog.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {
namespace {

using platform::AppHandle;
using platform::Result;

// ---- the setup hook's steps ----
// In this order: register the default shortcut; start the modifier shortcut
// poller; dock the pill at "bottom-center"; the pill's window attributes, then its
// empty region; a crash watchdog for "main", "dashboard", "scratchpad"; the pill
// ignores the cursor; start the pill watcher; build the tray. A missing window
// skips the step that needs it.

// A shortcut another application holds is logged; start-up goes on without one.
Result<void> register_startup_shortcut(AppHandle app) {
    register_default_shortcut(app);
    return {};
}

Result<void> dock_pill_at_startup(AppHandle app) {
    (void)dock_pill_to_preset(std::string(STARTUP_DOCK_PRESET), app);
    return {};
}

// Square corners and no border for the pill, both requests the system may refuse;
// then the empty region, so that the pill starts invisible.
Result<void> shape_pill_window(AppHandle app) {
    auto pill = platform::get_window(app, "main");
    if (!pill) return {};
    if (auto hwnd = platform::native_handle(*pill)) {
        (void)platform::set_window_attribute(*hwnd, DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_DONOTROUND);
        (void)platform::set_window_attribute(*hwnd, DWMWA_BORDER_COLOR, DWMWA_COLOR_NONE);
    }
    set_empty_window_region(*pill);
    return {};
}

// Clicks pass through the pill until its watcher sees the cursor over it. The
// pass-through flag already says so.
Result<void> let_cursor_through_pill(AppHandle app) {
    if (auto pill = platform::get_window(app, "main")) (void)platform::set_ignore_cursor_events(*pill, true);
    return {};
}

struct SetupStep {
    const char* name;
    Result<void> (*run)(AppHandle);
};

const SetupStep kSetupSteps[] = {
    {"default shortcut", register_startup_shortcut},
    {"modifier shortcut poller", start_modifier_shortcut_poller},
    {"dock the pill", dock_pill_at_startup},
    {"pill window attributes and empty region", shape_pill_window},
    {"web-view crash watchdogs", attach_webview_watchdogs},
    {"pill cursor pass-through", let_cursor_through_pill},
    {"pill watcher", start_pill_watcher},
    {"tray", setup_tray},
};

}  // namespace

Result<void> setup_app(AppHandle app) {
    for (const auto& step : kSetupSteps) {
        auto r = step.run(app);
        if (!r) return r;
    }
    return {};
}

void show_dashboard_on_second_instance(AppHandle app, std::vector<std::string>, std::string) {
    (void)open_dashboard(app);
}

void hide_on_close_requested(const platform::Window& window, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEventKind::CloseRequested) return;
    if (event.prevent_close) *event.prevent_close = true;
    (void)platform::hide(window);
}

void restart_application(AppHandle app, std::string_view line) {
    if (!line.empty()) platform::log_line(line);
    auto posted = platform::run_on_main(app, [app] { platform::restart_app(app); });
    // Without the event loop there is nothing left to keep: restart from here.
    if (!posted) platform::restart_app(app);
}

platform::Builder make_builder() {
    platform::Builder b;
    b.single_instance(show_dashboard_on_second_instance)
        .global_shortcut(handle_global_shortcut)
        .clipboard()
        .opener()
        .updater()
        .process()
        .window_event(hide_on_close_requested)
        .command_handler(dispatch_command)
        .setup(setup_app);
    return b;
}

context::AppContext build_context_thread(context::ContextInputs inputs) {
    return context::build_app_context(std::move(inputs));
}

context::ContextInputs embedded_context_inputs() {
    const auto security = context::build_security_settings();
    return context::ContextInputs{
        context::asset_server(context::embedded_assets(), context::policy_in_force(security)),
        context::make_permit(context::resolve_permissions(context::default_capability())),
    };
}

int run() {
    platform::Builder builder = make_builder();

    std::optional<context::AppContext> ctx;
    bool context_failed = false;
    auto joined = platform::run_on_thread_and_join("generated-context-creation", CONTEXT_THREAD_STACK, [&] {
        try {
            ctx = build_context_thread(embedded_context_inputs());
        } catch (...) {
            context_failed = true;
        }
    });
    if (!joined) {
        platform::log_line("unable to create thread with 8MiB stack: " + joined.error());
        return EXIT_FATAL;
    }
    if (context_failed || !ctx) {
        platform::log_line("the generated application context failed during its creation");
        return EXIT_FATAL;
    }

    // Before any page loads: a storage file the engine cannot use is set aside, not reset.
    check_profile_at_start(ctx->description().identifier, std::time(nullptr));
    auto ran = platform::run_app(std::move(builder), ctx->description());
    if (!ran) {
        platform::log_line("error while running the application: " + ran.error());
        return EXIT_FATAL;
    }
    return 0;
}

}  // namespace zelvon::shell

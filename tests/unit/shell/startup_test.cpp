/*
 * Drives the application through its life on the simulated platform: assembly, setup, failures
 * along the way, a second launch, close requests, page commands and restart. Most tests call
 * run(), which returns here once start-up is done, and then inspect the windows or feed events to
 * the callbacks that were registered. The simulator's call log is the main evidence, because much
 * of what matters is the order of steps. Log and shell state are global and are reset before each
 * test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_shortcut.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {
namespace {

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        reset_shell_state();
    }
    // Matches the start of a line, so the system's own error text may follow the prefix.
    static bool logged(const std::string& prefix) {
        for (const auto& l : sim::stderr_lines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

TEST_F(Startup, AssemblesTheApplicationInOrder) {
    ASSERT_EQ(run(), 0);
    const auto* b = sim::builder();
    ASSERT_NE(b, nullptr);
    // The full list is compared, so adding, dropping or moving a part of the assembly fails here.
    EXPECT_EQ(b->added, (std::vector<std::string>{"single_instance", "global_shortcut", "clipboard", "opener",
                                                  "updater", "process", "window_event", "command_handler", "setup"}));
    EXPECT_TRUE(b->on_second_instance && b->on_window_event && b->on_command && b->on_setup);
    // The context is built on its own 8 MiB thread, and the profile is checked, before the
    // application (and so any page) runs.
    auto all = sim::calls();
    ASSERT_GE(all.size(), 3u);
    // 8388608 is 8 * 1024 * 1024, the stack size in bytes.
    EXPECT_EQ(all[0], "run_on_thread_and_join generated-context-creation 8388608");
    EXPECT_EQ(all[1], "probe_profile /sim/profile/example.zelvon.desktop");
    EXPECT_EQ(all[2], "run_app example.zelvon.desktop");
}

TEST_F(Startup, WindowsExistHiddenAfterStartUp) {
    ASSERT_EQ(run(), 0);
    for (auto label : {"main", "dashboard", "scratchpad"}) {
        ASSERT_NE(sim::window(label), nullptr) << label;
        // A window that exists but is hidden can be shown later without being created then.
        EXPECT_FALSE(sim::window(label)->visible) << label;
    }
    EXPECT_TRUE(sim::window("main")->always_on_top);
    EXPECT_FALSE(sim::window("main")->focusable);
    EXPECT_TRUE(sim::window("main")->ignore_cursor);
    // The flag mirrors the window's own click-through setting, so the two have to agree after
    // setup.
    EXPECT_TRUE(CURSOR_PASSTHROUGH.load());
    ASSERT_NE(sim::description(), nullptr);
    EXPECT_EQ(sim::description()->version, "0.1.8");
}

TEST_F(Startup, TheFrameworkServesTheEmbeddedPageUnderThisBuildsPolicy) {
    ASSERT_EQ(run(), 0);
    const auto* d = sim::description();
    ASSERT_TRUE(d->serve && d->permit);
    auto page = d->serve("/index.html");
    EXPECT_EQ(page.status, 200);
    std::string csp;
    for (const auto& [k, v] : page.headers)
        if (k == "Content-Security-Policy") csp = v;
#if defined(ZELVON_FLAVOUR_LOCAL)
    EXPECT_NE(csp.find("http://127.0.0.1:8787"), std::string::npos) << csp;
#else
    EXPECT_EQ(csp.find("8787"), std::string::npos) << csp;
#endif
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
}

TEST_F(Startup, SetupRunsItsStepsInOrder) {
    ASSERT_EQ(run(), 0);
    // The shortcut and its poller; the pill docked, square-cornered and borderless
    // and invisible; a crash watchdog on every view; the pill click-through and
    // watched; the tray.
    const std::vector<std::string> marks = {
        "register_shortcut Control+Shift+KeyD",
        "spawn_thread modifier-shortcut-poller",
        "set_window_pos main 720 536 480 500",  // bottom-center, 4 px inside the work area
        "set_window_attribute main 33 1",
        "set_window_attribute main 34 4294967294",
        "set_window_region main 0 rects",
        "on_process_failed main",
        "on_process_failed dashboard",
        "on_process_failed scratchpad",
        "set_ignore_cursor_events main true",
        "spawn_thread pill-watcher",
        "build_tray",
    };
    auto calls = sim::calls();
    // Index of the first call not yet matched. Each mark is searched for from here on, so other
    // calls may lie between the marks but the marks themselves cannot swap places.
    std::size_t at = 0;
    // The shortcut is stored in its portable spelling, while the log shows what was registered:
    // CommandOrControl became Control and D became KeyD.
    EXPECT_EQ(*ACTIVE_SHORTCUT.lock(), "CommandOrControl+Shift+D");
    for (const auto& m : marks) {
        auto it = std::find_if(calls.begin() + static_cast<std::ptrdiff_t>(at), calls.end(),
                               [&](const std::string& c) { return c.rfind(m, 0) == 0; });
        ASSERT_NE(it, calls.end()) << m << " missing or out of order";
        // Stepping past the match keeps one call from satisfying two marks.
        at = static_cast<std::size_t>(it - calls.begin()) + 1;
    }
}

TEST_F(Startup, ATakenDefaultShortcutIsLoggedAndStartUpGoesOn) {
    sim::take_shortcut_elsewhere("CommandOrControl+Shift+D");
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(logged("Shortcut bawaan CommandOrControl+Shift+D belum dapat didaftarkan: "));
    // An empty string means that no shortcut is registered, so the default must not be stored when
    // another program holds it.
    EXPECT_EQ(*ACTIVE_SHORTCUT.lock(), "");
    auto calls = sim::calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "build_tray"), calls.end());
}

TEST_F(Startup, AShellThreadThatCannotStartEndsStartUpWith101) {
    // Setup starts its threads before it builds the tray, and a failure to start one is fatal,
    // unlike a refused shortcut.
    sim::fail("spawn_thread", "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(run(), EXIT_FATAL);
    auto lines = sim::stderr_lines();
    ASSERT_FALSE(lines.empty());
    // The system's reason has to reach the last stderr line, since the exit code alone does not
    // tell which step failed.
    EXPECT_NE(lines.back().find("Resource temporarily unavailable"), std::string::npos);
}

TEST_F(Startup, TrayFailureEndsStartUpWith101) {
    // The tray comes last in setup, so the windows have already been prepared when this error ends
    // the run.
    sim::fail("tray_icon", "no notification area");
    EXPECT_EQ(run(), EXIT_FATAL);
    auto lines = sim::stderr_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("no notification area"), std::string::npos);
}

TEST_F(Startup, SetupGoesOnWhenItsRequestsFail) {
    struct Case {
        const char* op;
        bool attributes_applied;
    };
    for (auto c : {Case{"native_handle", false}, Case{"set_window_attribute", false},
                   Case{"set_ignore_cursor_events", true}}) {
        SCOPED_TRACE(c.op);
        // The simulator is reset in each pass, so the failure arranged for one operation does not
        // carry over to the next.
        sim::reset();
        if (std::string(c.op) == "set_window_attribute")
            sim::fail_code(c.op, 87);
        else
            sim::fail(c.op, "refused");
        ASSERT_EQ(run(), 0);
        // Both attributes are lost when the native handle is refused as well as when the attribute
        // call itself fails, so it is two or none.
        EXPECT_EQ(sim::window("main")->attributes.size(), c.attributes_applied ? 2u : 0u);
        // Click-through is missing only in the case where that very request fails; the other two
        // failures must not stop it.
        EXPECT_EQ(sim::window("main")->ignore_cursor, std::string(c.op) != "set_ignore_cursor_events");
    }
}

TEST_F(Startup, SetupSkipsWhatNeedsAMissingWindow) {
    platform::WindowSpec dashboard;
    dashboard.label = "dashboard";
    sim::add_window(dashboard);
    // Setup is called directly, because run() would create all three windows. Here just the
    // dashboard exists.
    ASSERT_TRUE(setup_app(platform::AppHandle{}).ok());
    const auto calls = sim::calls();
    // Steps for the absent pill are skipped before they reach the platform, so its label appears
    // in no call.
    for (const auto& c : calls) EXPECT_EQ(c.find("main"), std::string::npos) << c;
    // The steps that need no window still run.
    EXPECT_THAT(calls, ::testing::IsSupersetOf({"register_shortcut Control+Shift+KeyD",
                                               "spawn_thread modifier-shortcut-poller",
                                               "on_process_failed dashboard", "spawn_thread pill-watcher"}));
}

TEST_F(Startup, ContextThreadThatCannotStartEndsWith101) {
    sim::fail("run_on_thread_and_join", "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(run(), EXIT_FATAL);
    EXPECT_TRUE(logged("unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)"));
    // The context is needed before anything is assembled, so the builder was never made.
    EXPECT_EQ(sim::builder(), nullptr);  // no application, no window
    EXPECT_EQ(sim::window("main"), nullptr);
}

TEST_F(Startup, FailedRunEndsWith101CarryingTheError) {
    sim::fail("run_app", "no display");
    EXPECT_EQ(run(), EXIT_FATAL);
    auto lines = sim::stderr_lines();
    // Exactly one line is expected, so the error is reported once and not again on the way out.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no display"), std::string::npos);
}

TEST_F(Startup, SecondCopyEndsWithZeroWithoutWindows) {
    sim::set_other_instance_running(true);
    EXPECT_EQ(run(), 0);
    // The second copy leaves through the platform's exit with code 0, so a launcher sees success.
    EXPECT_EQ(sim::exit_codes(), std::vector<int>{0});
    EXPECT_EQ(sim::window("main"), nullptr);
    auto calls = sim::calls();
    // No call that changes a window may have been made, as the copy must stop before setup.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("set_", 0) == 0; }),
              0);
}

TEST_F(Startup, SecondLaunchBringsUpTheRunningCopysDashboard) {
    ASSERT_EQ(run(), 0);
    sim::window("dashboard")->minimized = true;
    // The arguments and the working folder of the second launch are arbitrary here and do not
    // affect the result.
    sim::second_launch({"zelvon", "--anything", "C:\\file.txt"}, "/elsewhere");
    auto* dash = sim::window("dashboard");
    EXPECT_TRUE(dash->visible);
    EXPECT_FALSE(dash->minimized);
    EXPECT_TRUE(dash->focused);
    // The dashboard alone comes forward; the pill and the scratchpad stay hidden.
    EXPECT_FALSE(sim::window("main")->visible);
    EXPECT_FALSE(sim::window("scratchpad")->visible);
    EXPECT_TRUE(sim::exit_codes().empty());
}

TEST_F(Startup, CloseRequestsHideEveryWindow) {
    ASSERT_EQ(run(), 0);
    for (auto label : {"main", "dashboard", "scratchpad"}) {
        SCOPED_TRACE(label);
        sim::window(label)->visible = true;
        // Start-up calls are dropped so that the comparison below proves hiding is the sole
        // reaction to the close request.
        sim::clear_calls();
        sim::window_event(label, platform::WindowEventKind::CloseRequested);
        // The window must survive, because its page keeps running and it is shown again later.
        ASSERT_NE(sim::window(label), nullptr);
        EXPECT_FALSE(sim::window(label)->visible);
        EXPECT_EQ(sim::calls(), std::vector<std::string>{"hide " + std::string(label)});
    }
    // A failing hide still refuses the close.
    sim::fail("hide", "busy");
    sim::window_event("dashboard", platform::WindowEventKind::CloseRequested);
    // If a failed hide let the close go through, the window would be destroyed.
    EXPECT_NE(sim::window("dashboard"), nullptr);
    // Other window events change nothing.
    sim::clear_calls();
    sim::window_event("dashboard", platform::WindowEventKind::Other);
    EXPECT_TRUE(sim::calls().empty());
    EXPECT_TRUE(sim::exit_codes().empty());
}

TEST_F(Startup, PagesReachTheDispatcher) {
    ASSERT_EQ(run(), 0);
    auto dock = sim::invoke("dashboard", "get_pill_dock_state", nlohmann::json::object());
    EXPECT_TRUE(dock.ok);
    EXPECT_TRUE(dock.value.is_array());
    auto missing = sim::invoke("dashboard", "get_pill_dock_states", nlohmann::json::object());
    EXPECT_FALSE(missing.ok);
    // A name one letter off the real command gets the framework's own not-found error, so pages
    // see the same answer as for any unknown command.
    EXPECT_EQ(missing.value, sim::not_found_error("get_pill_dock_states"));
}

TEST_F(Startup, RestartWritesItsLineAndRestartsOnTheMainThread) {
    platform::AppHandle app;
    // Joining first means the request has been made when the checks run. The line is written at
    // once by the calling thread, while the restart itself waits for the main loop.
    std::thread([&] { restart_application(app, "Pill window is gone; restarting Zelvon"); }).join();
    EXPECT_EQ(sim::stderr_lines(), std::vector<std::string>{"Pill window is gone; restarting Zelvon"});
    EXPECT_EQ(sim::restarts(), 0);
    // Running the queued main-thread work carries out the restart.
    sim::pump();
    EXPECT_EQ(sim::restarts(), 1);
    // Called on the main thread, the restart happens without a pump, and an empty message writes
    // no line, so the count below stays at one.
    restart_application(app, "");
    EXPECT_EQ(sim::restarts(), 2);
    EXPECT_EQ(sim::stderr_lines().size(), 1u);
}

}  // namespace
}  // namespace zelvon::shell

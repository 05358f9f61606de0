/*
 * Tests the simulated platform itself, the ground the shell tests stand on: windows and monitors,
 * the queue to the main thread, failure switches, application start, command calls, threads and
 * events. The simulator is one global state that SetUp resets; platform functions act on it, and
 * sim functions prepare or inspect it. Requests made on the main thread run at once, those from
 * other threads wait for sim::pump(). Tests that need hooks fill a Builder and an AppDescription
 * and hand both to run_app, which returns here instead of staying in an event loop.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "platform/sim/sim_app.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon {
namespace {

using platform::MonitorGeometry;

platform::WindowSpec spec(std::string label, double w, double h) {
    return sim::hidden_window(std::move(label), w, h);
}

// A default AppHandle is enough, because the state behind it is the simulator's own and not held
// in the handle.
class SimApp : public ::testing::Test {
protected:
    // Without the reset, windows, failure switches and logs from one test would show up in the
    // next.
    void SetUp() override { sim::reset(); }
    platform::AppHandle app;
};

TEST_F(SimApp, WindowTakesScaleAndMonitorFromWhereItStands) {
    // A second monitor to the left of the primary one, at 150 %.
    MonitorGeometry primary{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0};
    // It covers x from -2560 up to 0 and y from -200 up to 1240, so it borders the primary monitor
    // at x = 0.
    MonitorGeometry left{-2560, -200, 2560, 1440, -2560, -200, 2560, 1400, 1.5};
    sim::set_monitors({primary, left});
    sim::add_window(spec("main", 200, 100));
    auto w = *platform::get_window(app, "main");
    EXPECT_EQ(*platform::scale_factor(w), 1.0);
    // Two dereferences: the outer one takes the value out of the result, the inner one out of the
    // optional monitor.
    EXPECT_EQ(**platform::current_monitor(w), primary);

    // This position lies inside the left monitor, so the scale changes with no call that sets it.
    // The logical size 480 x 500 then becomes 480 * 1.5 = 720 by 500 * 1.5 = 750 pixels.
    sim::window("main")->x = -1000;
    sim::window("main")->y = 100;
    EXPECT_EQ(*platform::scale_factor(w), 1.5);
    ASSERT_TRUE(platform::set_size_logical(w, 480, 500).ok());
    EXPECT_EQ(platform::inner_size(w)->width, 720u);
    EXPECT_EQ(platform::inner_size(w)->height, 750u);

    // The point is one pixel left of the border and belongs to the left monitor. A point on no
    // monitor gives an empty optional here, whereas current_monitor falls back to the nearest one.
    EXPECT_EQ(**platform::monitor_from_point(w, -1.0, 0.0), left);
    EXPECT_EQ(*platform::monitor_from_point(w, 5000.0, 0.0), std::nullopt);
    EXPECT_EQ(platform::available_monitors(w)->size(), 2u);

    // Off every monitor: the nearest one.
    sim::window("main")->x = 3000;
    EXPECT_EQ(**platform::current_monitor(w), primary);
}

TEST_F(SimApp, RequestsFromAnotherThreadWaitForTheMainThread) {
    sim::add_window(spec("main", 200, 100));
    auto w = *platform::get_window(app, "main");
    std::thread([&] {
        EXPECT_FALSE(platform::is_main_thread());
        EXPECT_TRUE(platform::show(w).ok());
        EXPECT_FALSE(*platform::is_visible(w));  // queries answer at once
    }).join();
    EXPECT_FALSE(sim::window("main")->visible);
    // pump() returns how many queued requests it ran.
    EXPECT_EQ(sim::pump(), 1u);
    EXPECT_TRUE(sim::window("main")->visible);
    EXPECT_EQ(sim::calls(), std::vector<std::string>{"show main"});
}

TEST_F(SimApp, FailureSwitchesAndVanishedWindows) {
    sim::add_window(spec("main", 200, 100));
    auto w = *platform::get_window(app, "main");
    // The last argument limits the failure to one call, so the second hide goes through.
    sim::fail("hide", "boom", 1);
    EXPECT_EQ(platform::hide(w).error(), "boom");
    EXPECT_TRUE(platform::hide(w).ok());
    // Facilities that report numbers instead of text have their own switch.
    sim::fail_code("set_window_attribute", 87, 1);
    EXPECT_EQ(platform::set_window_attribute(*platform::native_handle(w), 33, 1).error(), 87u);
    ASSERT_TRUE(platform::set_window_attribute(*platform::native_handle(w), 33, 1).ok());
    EXPECT_EQ(sim::window_by_hwnd(*platform::native_handle(w))->attributes.at(33), 1u);
    // A handle that belongs to no window gives its own error code, with no switch set.
    EXPECT_EQ(platform::set_window_attribute(0xdead, 33, 1).error(), 1400u);

    sim::remove_window("main");
    EXPECT_FALSE(platform::get_window(app, "main"));
    // The handle taken before the removal stays dead, and adding another "main" must not revive
    // it: identity goes by the window, not by its label.
    EXPECT_FALSE(platform::show(w).ok());
    // A new window of the same label is not the old one.
    sim::add_window(spec("main", 200, 100));
    EXPECT_FALSE(platform::is_visible(w).ok());
}

TEST_F(SimApp, RunAppCreatesDeclaredWindowsHiddenThenRunsSetup) {
    platform::Builder b;
    std::vector<std::string> seen;
    b.single_instance([](auto, auto, auto) {}).clipboard().setup([&](platform::AppHandle a) -> platform::Result<void> {
        // Looking the windows up from within setup proves that they were created before it ran.
        for (auto l : {"main", "dashboard"})
            if (platform::get_window(a, l)) seen.push_back(l);
        return {};
    });
    EXPECT_EQ(b.added, (std::vector<std::string>{"single_instance", "clipboard", "setup"}));
    platform::AppDescription d;
    d.windows = {spec("main", 200, 100), spec("dashboard", 1120, 740)};
    d.windows[1].center = true;
    ASSERT_TRUE(platform::run_app(std::move(b), std::move(d)).ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"main", "dashboard"}));
    EXPECT_FALSE(sim::window("dashboard")->visible);
    // Centring uses the work area of 1920 x 1040, not the full height of 1080: x is 400 and y is
    // 150.
    EXPECT_EQ(sim::window("dashboard")->x, (1920 - 1120) / 2);
    EXPECT_EQ(sim::window("dashboard")->y, (1040 - 740) / 2);
}

TEST_F(SimApp, SetupErrorAndSecondCopy) {
    platform::Builder b;
    b.setup([](platform::AppHandle) -> platform::Result<void> { return platform::err("tray failed"); });
    EXPECT_EQ(platform::run_app(b, {}).error(), "tray failed");

    // The second half needs a clean start, since the run above has already used the simulator.
    sim::reset();
    sim::set_other_instance_running(true);
    bool ran = false;
    platform::Builder c;
    c.setup([&](platform::AppHandle) -> platform::Result<void> { ran = true; return {}; });
    platform::AppDescription d;
    d.windows = {spec("main", 200, 100)};
    // A second copy is not an error: run_app succeeds, but it creates no window, skips setup and
    // asks for exit code 0.
    ASSERT_TRUE(platform::run_app(c, d).ok());
    EXPECT_FALSE(ran);
    EXPECT_EQ(sim::window("main"), nullptr);
    EXPECT_EQ(sim::exit_codes(), std::vector<int>{0});
}

TEST_F(SimApp, CloseRequestDestroysUnlessTheHookPreventsIt) {
    platform::Builder b;
    // The hook holds this by reference, so the test can change the answer after the builder has
    // been passed on.
    bool prevent = true;
    b.window_event([&](const platform::Window&, platform::WindowEvent& e) {
        // prevent_close is written only for close requests, and its value decides whether the
        // window is destroyed.
        if (e.kind == platform::WindowEventKind::CloseRequested) *e.prevent_close = prevent;
    });
    platform::AppDescription d;
    d.windows = {spec("main", 200, 100)};
    ASSERT_TRUE(platform::run_app(b, d).ok());
    // An injected event reaches the hook at once, unlike request_close below, which needs a
    // pump().
    sim::window_event("main", platform::WindowEventKind::CloseRequested);
    EXPECT_NE(sim::window("main"), nullptr);
    prevent = false;
    ASSERT_TRUE(platform::request_close(*platform::get_window(app, "main")).ok());
    EXPECT_NE(sim::window("main"), nullptr);  // the event comes from the event loop
    sim::pump();
    EXPECT_EQ(sim::window("main"), nullptr);
}

TEST_F(SimApp, InvokeGoesToTheHandlerOrAnswersNotFound) {
    platform::Builder b;
    b.command_handler([](platform::CommandCall c) {
        // Returning false means "not mine", and the caller then gets the not-found error.
        if (c.name != "ping") return false;
        c.responder.resolve(c.window.label);
        c.responder.resolve("twice");
        return true;
    });
    platform::AppDescription d;
    d.windows = {spec("main", 200, 100)};
    ASSERT_TRUE(platform::run_app(b, d).ok());
    auto a = sim::invoke("main", "ping", nlohmann::json::object());
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, "main");
    EXPECT_EQ(a.times, 2);  // the handler answered twice; the page saw the first
    // Names are matched with case, so the handler declines this one.
    auto n = sim::invoke("main", "Ping", {});
    EXPECT_FALSE(n.ok);
    EXPECT_EQ(n.value, sim::not_found_error("Ping"));
    EXPECT_NE(n.value.get<std::string>().find("Ping"), std::string::npos);
    EXPECT_FALSE(sim::invoke("main", "app|version", {}).ok);
}

TEST_F(SimApp, JoinedThreadRunsWithItsStackAndSpawnedThreadsAreRecorded) {
    std::size_t stack = 0;
    ASSERT_TRUE(platform::run_on_thread_and_join("ctx", 8u << 20, [&] {
        // Reads the size from inside the running thread, which tests the stack it really has and
        // not just the number asked for. The attributes filled in by pthread_getattr_np must be
        // destroyed again.
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }).ok());
    // At least 8 MiB (8 * 1048576 = 8388608 bytes); a larger stack is accepted too.
    EXPECT_GE(stack, std::size_t{8} << 20);
    // An exception that leaves the function turns into a failed result; escaping from a bare
    // std::thread it would end the process.
    EXPECT_FALSE(platform::run_on_thread_and_join("bad", 0, [] { throw std::runtime_error("x"); }).ok());

    bool ran = false;
    // Spawned threads are only recorded by name, never run, so ran stays false. A spawn that fails
    // is not recorded.
    ASSERT_TRUE(platform::spawn_thread("poller", [&] { ran = true; }).ok());
    sim::fail("spawn_thread", "Resource temporarily unavailable (os error 11)", 1);
    EXPECT_FALSE(platform::spawn_thread("watcher", [] {}).ok());
    EXPECT_FALSE(ran);
    EXPECT_EQ(sim::started_threads(), std::vector<std::string>{"poller"});
}

TEST_F(SimApp, EventsRunOnMainExitRestart) {
    ASSERT_TRUE(platform::emit_all(app, "zelvon://pill-shown", "null").ok());
    ASSERT_TRUE(platform::emit_to(app, "main", "zelvon://pill-dismiss", "null").ok());
    auto ev = sim::events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].target, "*");
    EXPECT_EQ(ev[1].target, "main");
    EXPECT_EQ(ev[1].name, "zelvon://pill-dismiss");

    int n = 0;
    // Already on the main thread, so the function runs before the call returns; from another
    // thread it waits for pump().
    ASSERT_TRUE(platform::run_on_main(app, [&] { ++n; }).ok());
    EXPECT_EQ(n, 1);
    std::thread([&] { (void)platform::run_on_main(app, [&] { ++n; }); }).join();
    EXPECT_EQ(n, 1);
    sim::pump();
    EXPECT_EQ(n, 2);

    // Both calls return in the simulator and are merely recorded, so one can follow the other.
    platform::exit_app(app, 0);
    platform::restart_app(app);
    EXPECT_EQ(sim::exit_codes(), std::vector<int>{0});
    EXPECT_EQ(sim::restarts(), 1);
    sim::reset();
    EXPECT_TRUE(sim::exit_codes().empty());
    EXPECT_TRUE(sim::events().empty());
}

}  // namespace
}  // namespace zelvon

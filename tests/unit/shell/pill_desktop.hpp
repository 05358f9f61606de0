#pragma once
// A simulated desktop with the application's three windows, hidden, on one 1920 x 1080
// monitor, and the shell's state as a fresh process has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_native.hpp"
#include "shell/dispatcher.hpp"
#include "shell/state.hpp"
#include "zelvon/platform/app.hpp"

namespace zelvon::shell::fixtures {

inline const platform::MonitorGeometry PRIMARY{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0};

inline platform::WindowSpec window_spec(std::string label, double w, double h) {
    return sim::hidden_window(std::move(label), w, h);
}

inline const std::array<std::uint8_t, 16> ICON_PIXELS{255, 0, 0, 255, 0, 255, 0, 255,
                                                       0, 0, 255, 255, 255, 255, 255, 255};

class PillDesktop : public ::testing::Test {
protected:
    void SetUp() override { start(true); }

    // Builds the application anew; `with_icon` gives it a default window icon.
    void start(bool with_icon) {
        sim::reset();
        reset_shell_state();
        platform::AppDescription d;
        d.identifier = "test.zelvon";
        d.windows = {window_spec("main", 480, 500), window_spec("dashboard", 1120, 740),
                     window_spec("scratchpad", 900, 640)};
        if (with_icon) d.default_window_icon = platform::Icon{2, 2, ICON_PIXELS.data(), ICON_PIXELS.size()};
        platform::Builder b;
        // As the application does: a close request only hides the window.
        b.window_event([](const platform::Window& w, platform::WindowEvent& e) {
            if (e.kind != platform::WindowEventKind::CloseRequested) return;
            *e.prevent_close = true;
            (void)platform::hide(w);
        });
        b.command_handler(dispatch_command);
        ASSERT_TRUE(platform::run_app(std::move(b), std::move(d)).ok());
        sim::clear_calls();
    }

    platform::Window win(std::string_view label) { return *platform::get_window(app, label); }
    sim::SimWindow& sw(std::string_view label) { return *sim::window(label); }

    // The calls logged since the last clear that start with `prefix`.
    static std::vector<std::string> calls_starting(std::string_view prefix) {
        std::vector<std::string> out;
        for (auto& c : sim::calls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    static PillState pill_state() { return *PILL_STATE.lock(); }
    static std::optional<platform::Instant> shown_since() { return *PILL_SHOWN_SINCE.lock(); }

    platform::AppHandle app;
};

}  // namespace zelvon::shell::fixtures

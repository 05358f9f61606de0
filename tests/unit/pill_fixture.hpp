#pragma once
// A desktop of two monitors with the pill docked, visible, at the bottom centre of
// the first, for the tests of the shell's pill threads.
#include <gtest/gtest.h>

#include "platform/sim/sim.hpp"
#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_input.hpp"
#include "shell/state.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::testing {

// 1920 x 1080 at scale 1 with a taskbar, and 2560 x 1440 at scale 1.5 to its right.
inline const platform::MonitorGeometry MONITOR_A{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0};
inline const platform::MonitorGeometry MONITOR_B{1920, 0, 2560, 1440, 1920, 0, 2560, 1392, 1.5};

class PillDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        shell::reset_shell_state();
        sim::set_monitors({MONITOR_A, MONITOR_B});
        platform::WindowSpec spec;
        spec.label = "main";
        spec.width = 480;
        spec.height = 500;
        sim::add_window(spec);
        place_pill(720, 536, 480, 500);
        set_visible(true);
        shell::PILL_STATE.lock()->dock_preset = "bottom-center";
        cursor_at(100, 100);
        sim::clear_events();
        sim::clear_calls();
    }

    platform::Window pill() { return *platform::get_window(app, "main"); }
    void place_pill(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
        sim::Guard g(sim::mutex());
        auto* s = sim::window("main");
        s->x = x, s->y = y, s->width = w, s->height = h;
    }
    void set_visible(bool visible) {
        sim::Guard g(sim::mutex());
        sim::window("main")->visible = visible;
    }
    sim::SimWindow pill_window() {
        sim::Guard g(sim::mutex());
        return *sim::window("main");
    }
    static void cursor_at(std::int32_t x, std::int32_t y) { sim::set_cursor(x, y); }
    static void key(int vk, bool down) { sim::set_key(vk, down); }

    // The events sent so far with this name, as "target payload".
    static std::vector<std::string> sent(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& e : sim::events())
            if (e.name == name) out.push_back(e.target + " " + e.payload);
        return out;
    }

    platform::AppHandle app;
};

}  // namespace zelvon::testing

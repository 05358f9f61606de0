#pragma once
// The simulated desktop's application, windows, monitors and pages, as tests see
// them. All access under sim::mutex().
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::sim {

// What a window's region is: none (the whole window shows), or the union of
// rectangles in window coordinates (empty: nothing shows).
struct SimRegion {
    bool none = true;
    std::vector<platform::NativeRect> rects;
};

struct SimWindow {
    platform::WindowSpec spec;
    std::uint64_t id = 0;
    platform::Hwnd hwnd = 0;
    bool visible = false, minimized = false, maximized = false, focused = false;
    bool focusable = true, always_on_top = false, resizable = true, shadow = true;
    bool ignore_cursor = false;
    // Physical pixels: outer position and inner size (no frames on the simulated desktop).
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    SimRegion region;
    bool has_icon = false;
    int reloads = 0;
    std::map<std::uint32_t, std::uint32_t> attributes;  // DwmSetWindowAttribute
};

struct SimEvent {
    std::string target;  // "*" for all windows, or a label
    std::string name;
    std::string payload;  // compact JSON
};

// Windows (created by run_app from the description; tests may add or remove).
SimWindow* window(std::string_view label);
SimWindow* window_by_hwnd(platform::Hwnd hwnd);
SimWindow& add_window(platform::WindowSpec spec);
// A declaration of a hidden window of the given logical size, as tests add them.
inline platform::WindowSpec hidden_window(std::string label, double width, double height) {
    platform::WindowSpec s;
    s.label = std::move(label);
    s.width = width;
    s.height = height;
    s.visible = false;
    return s;
}
void remove_window(std::string_view label);

// Monitors, physical pixels of the virtual screen; the first is the primary.
void set_monitors(std::vector<platform::MonitorGeometry> monitors);
std::vector<platform::MonitorGeometry> monitors();

std::vector<SimEvent> events();
void clear_events();

// What run_app was given, and the builder's items in the order added.
const platform::Builder* builder();
const platform::AppDescription* description();

// Exit and restart are recorded instead of performed.
std::vector<int> exit_codes();
int restarts();

// The single-instance facility: a second launch of the program, as the running copy
// sees it (the callback runs on the main thread).
void second_launch(std::vector<std::string> argv, std::string cwd);
// This process as the second copy: run_app finds a running copy, records exit code 0
// and returns without creating windows or running the setup hook.
void set_other_instance_running(bool running);
// A window event (e.g. a close request from Alt+F4) delivered to the hook.
void window_event(std::string_view label, platform::WindowEventKind kind);

// Threads started through the seam are recorded by name and not run, so tests
// drive thread bodies' passes themselves.
std::vector<std::string> started_threads();

// A page's call as a backend delivers it: built-in operations ("facility|operation")
// go through the permission check, everything else to the command handler.
struct PageAnswer {
    bool answered = false;
    bool ok = false;
    nlohmann::json value;
    int times = 0;  // how often the call was answered (exactly once is right)
};
// The answer as it stands when the handler returns.
PageAnswer invoke(std::string_view label, std::string name, nlohmann::json args);
// The same call, with an answer that keeps filling in when it arrives later.
std::shared_ptr<const PageAnswer> invoke_async(std::string_view label, std::string name,
                                               nlohmann::json args, bool args_are_bytes = false);
// The framework's own error for a call that no handler takes.
std::string not_found_error(std::string_view name);

}  // namespace zelvon::sim

#pragma once
// The shell's start function and everything that decides the life of the process:
// the application's assembly, the context thread, the setup hook, second launches,
// close requests and restarts.
#include <string>
#include <string_view>
#include <vector>

#include "shell/context/config.hpp"
#include "zelvon/platform/app.hpp"

namespace zelvon::shell {

inline constexpr std::string_view STARTUP_DOCK_PRESET = "bottom-center";
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8u * 1024 * 1024;
inline constexpr int EXIT_FATAL = 101;

// DwmSetWindowAttribute values that give the pill square corners and no border.
inline constexpr std::uint32_t DWMWA_WINDOW_CORNER_PREFERENCE = 33;
inline constexpr std::uint32_t DWMWCP_DONOTROUND = 1;
inline constexpr std::uint32_t DWMWA_BORDER_COLOR = 34;
inline constexpr std::uint32_t DWMWA_COLOR_NONE = 0xFFFFFFFE;

// Assembles the application, builds the context and runs until the process ends.
// Answers the exit code when it returns: 101 after a fatal start-up error.
int run();

// The builder with its facilities and callbacks, in their order.
platform::Builder make_builder();

// The body of the context creation thread.
context::AppContext build_context_thread(context::ContextInputs inputs);
// What the context is built from: the embedded asset table served under the policy
// in force, and the default capability's permission check.
context::ContextInputs embedded_context_inputs();

// The setup hook: runs once, on the main thread, after the windows exist.
platform::Result<void> setup_app(platform::AppHandle app);

void show_dashboard_on_second_instance(platform::AppHandle app, std::vector<std::string> argv, std::string cwd);
void hide_on_close_requested(const platform::Window& window, platform::WindowEvent& event);

// Writes `line` (when not empty) to the standard error stream, then restarts the
// program through the framework on the main thread.
void restart_application(platform::AppHandle app, std::string_view line);

}  // namespace zelvon::shell

#pragma once
// Threads, time, the standard error stream, child processes and the executable's
// path. Time and sleep come from here so the simulated desktop can drive them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

Instant now();
void sleep_for(std::chrono::milliseconds d);

// Starts a detached thread; the error is the system's text.
Result<void> spawn_thread(std::string name, std::function<void()> body,
                          std::size_t stack_size = 0);
// Runs `body` on a thread of its own with the given stack and waits for it.
Result<void> run_on_thread_and_join(std::string name, std::size_t stack_size,
                                    std::function<void()> body);

// Runs work on the asynchronous runtime's blocking pool.
void spawn_blocking(std::function<void()> work);

// One diagnostic line (without its newline) to the standard error stream.
void log_line(std::string_view line);

// The running executable's path, UTF-16 as the system reports it.
OsResult<std::u16string> current_exe_path();

struct ChildOutput {
    std::optional<int> exit_code;  // none when ended by a signal
    std::string out;
    std::string err;
};
// Runs a hidden child process (no console window) and waits for it.
Result<ChildOutput> run_hidden(std::string_view program, const std::vector<std::string>& args);
// Starts a hidden child process without waiting.
Result<void> spawn_hidden(std::string_view program, const std::vector<std::string>& args);

}  // namespace zelvon::platform

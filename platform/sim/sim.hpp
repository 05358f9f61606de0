#pragma once
// The simulated desktop's control surface for tests: reset, failure switches, a
// log of the operations performed, the main-thread queue, the clock and the
// captured standard error stream. Each facility's own state lives in its file and
// registers a reset hook here.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvon::sim {

// Everything back to its initial state; the calling thread becomes the main thread.
void reset();
struct ResetHook {
    explicit ResetHook(std::function<void()> fn);
};

// One lock for the whole simulated desktop (recursive: facilities call each other).
std::recursive_mutex& mutex();
using Guard = std::lock_guard<std::recursive_mutex>;

// ---- failure switches, by operation name (e.g. "set_window_pos", "show") ----
// `times` < 0: fails until cleared.
void fail(std::string op, std::string error, int times = -1);
void fail_code(std::string op, std::uint32_t code, int times = -1);
void clear_failure(std::string_view op);
// Consulted by the operations: the error to answer, if the switch is on.
std::optional<std::string> failure(std::string_view op);
std::optional<std::uint32_t> failure_code(std::string_view op);

// ---- the log of operations performed, e.g. "show main", "emit_all zelvon://x null" ----
void record(std::string entry);
std::vector<std::string> calls();
void clear_calls();

// ---- main-thread queue ----
void post(std::function<void()> fn);
// Runs posted closures (and any they post) until the queue is empty; the count run.
std::size_t pump();

// ---- clock: starts at an arbitrary instant and moves only when told ----
void advance(std::chrono::nanoseconds d);

// ---- standard error stream ----
std::vector<std::string> stderr_lines();

}  // namespace zelvon::sim

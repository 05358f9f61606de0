/*
 * Holds the state the rest of the simulation leans on: the lock, the failure switches, the call
 * log, the main-thread queue and a clock that moves only when told to. Tests arm switches with
 * fail or fail_code, and simulated calls ask failure or failure_code whether to fail now. Work
 * given to post waits until pump runs it. reset() returns everything but the registered hooks to
 * its starting state.
 */
#include <deque>
#include <map>
#include <thread>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::sim {
namespace {

struct Switch {
    std::optional<std::string> text;
    std::optional<std::uint32_t> code;
    // Remaining failures: 2 fails two calls and lets the third through, while zero or a negative
    // number is never counted down and lasts until cleared.
    int times = -1;
};

struct Core {
    std::vector<std::function<void()>> hooks;
    std::map<std::string, Switch, std::less<>> switches;
    std::vector<std::string> log;
    std::deque<std::function<void()>> queue;
    std::vector<std::string> err_lines;
    std::thread::id main_thread = std::this_thread::get_id();
    platform::Instant clock = platform::Instant{} + std::chrono::hours(1);
};

Core& core() {
    // Created on first use, so a ResetHook in another source file can register during static
    // initialisation whatever the order of the files.
    static Core c;
    return c;
}

Switch* take(std::string_view op) {
    auto& s = core().switches;
    auto it = s.find(op);
    if (it == s.end()) return nullptr;
    return &it->second;
}

void consume(std::string_view op) {
    auto& s = core().switches;
    auto it = s.find(op);
    if (it != s.end() && it->second.times > 0 && --it->second.times == 0) s.erase(it);
}

}  // namespace

std::recursive_mutex& mutex() {
    // Recursive because locked code calls functions that lock again, such as the reset hooks and
    // now().
    static std::recursive_mutex m;
    return m;
}

ResetHook::ResetHook(std::function<void()> fn) {
    Guard g(mutex());
    core().hooks.push_back(std::move(fn));
}

void reset() {
    Guard g(mutex());
    auto& c = core();
    c.switches.clear();
    c.log.clear();
    c.queue.clear();
    c.err_lines.clear();
    // The thread that calls reset() becomes the main thread for is_main_thread().
    c.main_thread = std::this_thread::get_id();
    c.clock = platform::Instant{} + std::chrono::hours(1);
    for (auto& h : c.hooks) h();
}

void fail(std::string op, std::string error, int times) {
    Guard g(mutex());
    core().switches[std::move(op)] = Switch{std::move(error), std::nullopt, times};
}

void fail_code(std::string op, std::uint32_t code, int times) {
    Guard g(mutex());
    core().switches[std::move(op)] = Switch{std::nullopt, code, times};
}

void clear_failure(std::string_view op) {
    Guard g(mutex());
    auto& s = core().switches;
    if (auto it = s.find(op); it != s.end()) s.erase(it);
}

std::optional<std::string> failure(std::string_view op) {
    Guard g(mutex());
    Switch* s = take(op);
    if (!s) return std::nullopt;
    // The text is copied before consume, which may erase the switch that s points to. A switch
    // armed with a code only is turned into the system's text for it.
    std::string text = s->text ? *s->text : platform::os_error_text(s->code.value_or(1));
    consume(op);
    return text;
}

std::optional<std::uint32_t> failure_code(std::string_view op) {
    Guard g(mutex());
    Switch* s = take(op);
    if (!s) return std::nullopt;
    // A switch armed with text only reads as code 1.
    std::uint32_t code = s->code.value_or(1);
    consume(op);
    return code;
}

void record(std::string entry) {
    Guard g(mutex());
    core().log.push_back(std::move(entry));
}

std::vector<std::string> calls() {
    Guard g(mutex());
    return core().log;
}

void clear_calls() {
    Guard g(mutex());
    core().log.clear();
}

void post(std::function<void()> fn) {
    Guard g(mutex());
    core().queue.push_back(std::move(fn));
}

std::size_t pump() {
    std::size_t n = 0;
    for (;;) {
        // Each function is taken out under the lock but run without it, so it may block or post
        // more work; whatever it posts runs in this same pump and is counted.
        std::function<void()> fn;
        {
            Guard g(mutex());
            if (core().queue.empty()) return n;
            fn = std::move(core().queue.front());
            core().queue.pop_front();
        }
        fn();
        ++n;
    }
}

void advance(std::chrono::nanoseconds d) {
    Guard g(mutex());
    core().clock += std::chrono::duration_cast<platform::Clock::duration>(d);
}

std::vector<std::string> stderr_lines() {
    Guard g(mutex());
    return core().err_lines;
}

}  // namespace zelvon::sim

namespace zelvon::platform {

Instant now() {
    sim::Guard g(sim::mutex());
    return sim::core().clock;
}

// Returns at once, having moved the simulated clock on by the whole duration.
void sleep_for(std::chrono::milliseconds d) { sim::advance(d); }

void log_line(std::string_view line) {
    sim::Guard g(sim::mutex());
    sim::core().err_lines.emplace_back(line);
}

bool is_main_thread() {
    sim::Guard g(sim::mutex());
    return std::this_thread::get_id() == sim::core().main_thread;
}

}  // namespace zelvon::platform

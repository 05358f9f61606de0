// The modifier shortcut poller runs a pass every 15 ms for the life of the process,
// and each key it reads costs a round trip to the system; "key_reads" is what one
// pass reads in each situation.
#include <benchmark/benchmark.h>

#include <set>

#include "shell/modifier_shortcut.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::shell {
namespace {

struct Situation {
    const char* stored;
    bool capture;
    std::set<int> down;
    bool armed;
};

void run_passes(benchmark::State& state, const Situation& s) {
    std::int64_t reads = 0;
    const KeyDown down = [&](int vk) {
        ++reads;
        return s.down.count(vk) != 0;
    };
    ModifierPollerState poller;
    platform::Instant t{};
    std::int64_t passes = 0;
    for (auto _ : state) {
        poller.seen_text = s.stored;
        poller.armed = s.armed;
        benchmark::DoNotOptimize(modifier_poller_step(poller, {s.stored, s.capture, down, t}));
        t += POLLER_PERIOD;
        ++passes;
    }
    state.counters["key_reads"] = passes ? static_cast<double>(reads) / static_cast<double>(passes) : 0.0;
}

const std::set<int> CTRL_ALT{platform::VK_CONTROL, platform::VK_MENU};

void BM_PollerPlainShortcutStored(benchmark::State& state) {
    run_passes(state, {"CommandOrControl+Shift+D", false, {}, false});
}
BENCHMARK(BM_PollerPlainShortcutStored);

void BM_PollerChordArmedNothingHeld(benchmark::State& state) {
    run_passes(state, {"Ctrl+Alt", false, {}, true});
}
BENCHMARK(BM_PollerChordArmedNothingHeld);

void BM_PollerChordHeld(benchmark::State& state) { run_passes(state, {"Ctrl+Alt", false, CTRL_ALT, true}); }
BENCHMARK(BM_PollerChordHeld);

void BM_PollerCaptureChordHeld(benchmark::State& state) { run_passes(state, {"", true, CTRL_ALT, false}); }
BENCHMARK(BM_PollerCaptureChordHeld);

}  // namespace
}  // namespace zelvon::shell

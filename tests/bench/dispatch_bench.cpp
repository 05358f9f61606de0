// One page call through the dispatcher: name recognition, argument reading and the
// answer. The pill's page reports its regions after every layout change.
#include <benchmark/benchmark.h>

#include "platform/sim/sim.hpp"
#include "shell/dispatcher.hpp"

namespace {

using json = nlohmann::json;

zelvon::platform::CommandCall make_call(std::string name, json args) {
    return {std::move(name), std::move(args), false, zelvon::platform::Window{1, "main"},
            zelvon::platform::Responder([](bool, json v) { benchmark::DoNotOptimize(v); })};
}

std::string regions_text(int n) {
    json regions = json::array();
    for (int i = 0; i < n; ++i)
        regions.push_back(i % 2 ? json{{"x", i * 4.5}, {"y", 12}, {"width", 40.25}, {"height", 36}}
                                : json::array({i * 4.5, 12, 40.25, 36}));
    return json{{"regions", regions}, {"visualRegions", regions}, {"viewportWidth", 480}, {"viewportHeight", 500}}
        .dump();
}

void BM_DispatchSmallCommand(benchmark::State& state) {
    zelvon::sim::reset();
    const auto call = make_call("set_pill_expanded", json{{"expanded", true}});
    for (auto _ : state) benchmark::DoNotOptimize(zelvon::shell::dispatch_command(call));
}
BENCHMARK(BM_DispatchSmallCommand);

// 64 rectangles in each list, half as arrays and half as objects; the arguments are
// parsed from the page's text as a backend receives them.
void BM_DispatchInteractionRegions(benchmark::State& state) {
    zelvon::sim::reset();
    const std::string text = regions_text(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            zelvon::shell::dispatch_command(make_call("set_pill_interaction_regions", json::parse(text))));
}
BENCHMARK(BM_DispatchInteractionRegions)->Arg(64)->Unit(benchmark::kMicrosecond);

// The same call handed over already parsed: what dispatch_command itself costs.
void BM_DispatchInteractionRegionsParsed(benchmark::State& state) {
    zelvon::sim::reset();
    const auto call = make_call("set_pill_interaction_regions", json::parse(regions_text(static_cast<int>(state.range(0)))));
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = call;
        state.ResumeTiming();
        benchmark::DoNotOptimize(zelvon::shell::dispatch_command(std::move(fresh)));
    }
}
BENCHMARK(BM_DispatchInteractionRegionsParsed)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

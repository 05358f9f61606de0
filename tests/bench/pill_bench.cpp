// The pill watcher hit-tests the cursor every 16 ms, and the page's region reports
// rebuild the window region; both must stay far below a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sim/sim.hpp"
#include "platform/sim/sim_app.hpp"
#include "shell/pill_region.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {
namespace {

void BM_HitTestBuiltInShapes(benchmark::State& state) {
    PillState pill;
    pill.dock_preset = "right-center";
    pill.expanded = true;
    double x = 0;
    for (auto _ : state) {
        // Sweeps the cursor across the pill in steps of 7.25, so the figure averages over many
        // positions. The last step lands on 485.75, just past 480, and the next pass starts again
        // at 0.
        x = x >= 480 ? 0 : x + 7.25;
        benchmark::DoNotOptimize(hit_test_pill(x, 250.0, pill));
    }
}
BENCHMARK(BM_HitTestBuiltInShapes);

void BM_HitTestStoredRectangles(benchmark::State& state) {
    PillState pill;
    // Strips 12 wide start every 14, leaving gaps of 2. Four of them end at 54 and 32 end at 446;
    // y = 470 lies within their height of 440 to 480.
    for (int i = 0; i < state.range(0); ++i)
        pill.interaction_regions.push_back({i * 14.0, 440.0, 12.0, 40.0});
    double x = 0;
    for (auto _ : state) {
        x = x >= 480 ? 0 : x + 7.25;
        benchmark::DoNotOptimize(hit_test_pill(x, 470.0, pill));
    }
}
BENCHMARK(BM_HitTestStoredRectangles)->Arg(4)->Arg(32);

void BM_RegionFrom32Rectangles(benchmark::State& state) {
    sim::reset();
    platform::WindowSpec spec;
    spec.label = "main";
    spec.width = 480;
    spec.height = 500;
    sim::add_window(spec);
    const platform::Window pill{sim::window("main")->id, "main"};
    std::vector<InteractionRect> rects;
    // Eight columns by four rows; the last rectangle starts at 423.5, 435.75 and ends at 473.8,
    // 475.85, inside the 480 by 500 window.
    for (int i = 0; i < 32; ++i) rects.push_back({(i % 8) * 60.5, 300.0 + (i / 8) * 45.25, 50.3, 40.1});
    for (auto _ : state) {
        set_window_region_from_rects(pill, rects, 1.25);
        sim::clear_calls();
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_RegionFrom32Rectangles);

}  // namespace
}  // namespace zelvon::shell

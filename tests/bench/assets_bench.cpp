// Serving the embedded pages: the start page and the main script are decoded on
// every request of every window's web view.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/context/assets.hpp"
#include "shell/context/capability.hpp"
#include "shell/context/config.hpp"
#include "shell/startup.hpp"

namespace {

using zelvon::shell::context::embedded_assets;

// The largest script: the page's main bundle.
std::string main_script_key() {
    std::string key;
    std::size_t largest = 0;
    for (const auto& e : embedded_assets().entries) {
        // With >= the later of two equally large scripts wins, and a script of size zero can still
        // be chosen. Without any .js entry the key stays empty.
        if (e.key.ends_with(".js") && e.decoded_size >= largest) {
            largest = e.decoded_size;
            key = std::string(e.key);
        }
    }
    return key;
}

const char* const kPolicy =
    "default-src 'self' customprotocol: asset:; script-src 'self'; object-src 'none'";

void BM_ServeStartPage(benchmark::State& state) {
    for (auto _ : state) {
        auto served = zelvon::shell::context::serve_asset(embedded_assets(), kPolicy, "/index.html");
        benchmark::DoNotOptimize(served.body.data());
    }
}
BENCHMARK(BM_ServeStartPage)->Unit(benchmark::kMicrosecond);

void BM_ServeMainScript(benchmark::State& state) {
    // Looked up once before the loop, so the scan over the entries is not part of the measured
    // time.
    const std::string key = main_script_key();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto served = zelvon::shell::context::serve_asset(embedded_assets(), kPolicy, key);
        bytes = served.body.size();
        benchmark::DoNotOptimize(served.body.data());
    }
    state.SetLabel(key + " (" + std::to_string(bytes) + " bytes)");
    // Throughput counts the bytes of the served body, not the stored size: 1,000 iterations of a
    // 200,000 byte body are reported as 200 MB processed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ServeMainScript)->Unit(benchmark::kMicrosecond);

// What start-up does on the context thread: the asset server, the permission table
// and the context itself.
void BM_BuildAppContext(benchmark::State& state) {
    // The inputs are fetched anew in each pass, so their cost is measured together with the
    // building of the context.
    for (auto _ : state) {
        auto ctx = zelvon::shell::context::build_app_context(zelvon::shell::embedded_context_inputs());
        benchmark::DoNotOptimize(ctx.config.version.data());
    }
}
BENCHMARK(BM_BuildAppContext)->Unit(benchmark::kMicrosecond);

void BM_ResolvePermissions(benchmark::State& state) {
    for (auto _ : state) {
        // The default capability is made inside the loop too, so the figure covers both making and
        // resolving it.
        auto table = zelvon::shell::context::resolve_permissions(zelvon::shell::context::default_capability());
        benchmark::DoNotOptimize(table.allowed.size());
    }
}
BENCHMARK(BM_ResolvePermissions)->Unit(benchmark::kMicrosecond);

void BM_CheckPermission(benchmark::State& state) {
    // Resolved once outside the loop, unlike in BM_ResolvePermissions, so that only the lookup in
    // the finished table is timed.
    const auto table = zelvon::shell::context::resolve_permissions(zelvon::shell::context::default_capability());
    for (auto _ : state) {
        benchmark::DoNotOptimize(zelvon::shell::context::check_permission(table, "window|scale_factor", "dashboard",
                                                                 zelvon::platform::kAppOrigin, ""));
    }
}
BENCHMARK(BM_CheckPermission);

}  // namespace

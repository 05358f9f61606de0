// Web-view process failures on the simulated desktop: handlers by window, raised by tests.
#include "platform/sim/sim_webview.hpp"

#include <map>
#include <vector>

#include "platform/sim/sim_app.hpp"
#include "zelvon/platform/webview.hpp"

namespace zelvon::sim {
namespace {

using Handler = std::function<void(platform::ProcessFailedKind)>;

// By window id, so that a window created anew under the same label starts unwatched.
std::map<std::uint64_t, std::vector<Handler>>& handlers() {
    static std::map<std::uint64_t, std::vector<Handler>> h;
    return h;
}

const ResetHook reset_handlers([] { handlers().clear(); });

}  // namespace

int fail_webview_process(std::string_view label, std::int32_t kind) {
    std::vector<Handler> heard;
    {
        Guard g(mutex());
        SimWindow* w = window(label);
        if (!w) return 0;
        record("webview_process_failed " + std::string(label) + " " + std::to_string(kind));
        auto it = handlers().find(w->id);
        if (it != handlers().end()) heard = it->second;
    }
    // Outside the lock: a handler may restart, reload or take the shell's locks.
    for (const auto& h : heard) h(static_cast<platform::ProcessFailedKind>(kind));
    return static_cast<int>(heard.size());
}

}  // namespace zelvon::sim

namespace zelvon::platform {

Result<void> on_process_failed(const Window& w, std::function<void(ProcessFailedKind)> handler) {
    sim::Guard g(sim::mutex());
    if (auto e = sim::failure("on_process_failed")) return err(*e);
    sim::SimWindow* sw = sim::window(w.label);
    if (!sw || sw->id != w.id) return err("window not found: " + w.label);
    sim::handlers()[w.id].push_back(std::move(handler));
    sim::record("on_process_failed " + w.label);
    return {};
}

}  // namespace zelvon::platform

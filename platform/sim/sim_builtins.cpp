/*
 * Answers the pages' built-in calls against the simulated windows and keeps what those calls leave
 * behind. invoke_builtin fills a BuiltinBackend with the label, the page's origin and the
 * callbacks, then hands it to run_builtin_call with a copy of the description. Window and web view
 * operations come back into window_op and webview_op, while clipboard text and opened URLs land in
 * model(). That model is shared by all windows, guarded by mutex() and replaced whole on reset.
 */
#include "platform/sim/sim_builtins.hpp"

#include <map>
#include <stdexcept>

#include "platform/common/builtins.hpp"
#include "platform/sim/sim_app.hpp"

namespace zelvon::sim {
namespace {

using nlohmann::json;

struct BuiltinModel {
    // Keyed by window label and independent of SimWindow, so an origin can be set before its
    // window exists and stays until reset.
    std::map<std::string, std::string, std::less<>> origins;
    std::optional<std::string> clipboard;
    std::vector<std::string> opened;
};

BuiltinModel& model() {
    static BuiltinModel m;
    return m;
}

// Registered during static initialisation; reset() runs it with mutex() already held, so it takes
// no lock itself.
const ResetHook reset_builtins([] { model() = BuiltinModel{}; });

// What only the simulated desktop knows of a window: its flags and title as declared
// or changed, no frames, the light theme.
json window_op(const std::string& op, const platform::Window& target, const json&) {
    // Without frames the outer size equals the inner size. A failed query leaves as an exception
    // carrying its text.
    if (op == "outer_size") {
        const auto s = platform::inner_size(target);
        if (!s) throw std::runtime_error(s.error());
        return {{"width", s->width}, {"height", s->height}};
    }
    if (op == "inner_position") {
        const auto p = platform::outer_position(target);
        if (!p) throw std::runtime_error(p.error());
        return {{"x", p->x}, {"y", p->y}};
    }
    if (op == "theme") return "light";
    Guard g(mutex());
    const SimWindow* sw = window(target.label);
    // The id must match as well as the label: a handle whose id differs from that of the window
    // now holding the label is reported as not found instead of reading that window's flags.
    if (!sw || sw->id != target.id) throw std::runtime_error("window not found: " + target.label);
    if (op == "title") return sw->spec.title;
    const std::map<std::string_view, bool> flags = {
        {"is_fullscreen", false},
        {"is_focused", sw->focused},
        {"is_decorated", sw->spec.decorations},
        {"is_resizable", sw->resizable},
        {"is_maximizable", sw->spec.maximizable},
        {"is_minimizable", sw->spec.minimizable},
        {"is_closable", sw->spec.closable},
        {"is_enabled", true},
        {"is_always_on_top", sw->always_on_top},
    };
    if (auto f = flags.find(op); f != flags.end()) return f->second;
    // An unknown operation throws out_of_range, a different type from the runtime_error of a
    // failed window lookup, so a caller can tell the two apart.
    throw std::out_of_range(op);
}

// Each web view fills its window.
json webview_op(const std::string& op, const platform::Window& target, const json& args) {
    if (op == "webview_position") return {{"x", 0}, {"y", 0}};
    if (op == "webview_size") return window_op("outer_size", target, args);
    if (op == "internal_toggle_devtools") {
        Guard g(mutex());
        record("toggle_devtools " + target.label);
        return nullptr;
    }
    throw std::out_of_range(op);
}

}  // namespace

void invoke_builtin(std::string_view label, const std::string& op, const nlohmann::json& args,
                    const platform::Responder& responder) {
    platform::BuiltinBackend backend;
    backend.label = std::string(label);
    backend.origin = std::string(platform::kAppOrigin);
    // A copy, so that no lock is held while the call runs and the description stays.
    std::optional<platform::AppDescription> described;
    {
        Guard g(mutex());
        if (auto it = model().origins.find(label); it != model().origins.end()) backend.origin = it->second;
        if (const platform::AppDescription* d = description()) described = *d;
    }
    backend.window_op = window_op;
    backend.webview_op = webview_op;
    backend.write_clipboard = [](const std::string& text) -> platform::Result<void> {
        Guard g(mutex());
        model().clipboard = text;
        record("clipboard_write_text");
        return {};
    };
    backend.open_url = [](const std::string& url) -> platform::Result<void> {
        Guard g(mutex());
        model().opened.push_back(url);
        return {};
    };
    platform::run_builtin_call(described ? &*described : nullptr, backend, op, args, responder);
}

void click_link(std::string_view label, const std::string& uri) {
    // Links that link_opens_outside rejects are dropped silently; the others take the same route
    // as a page's own call.
    if (platform::link_opens_outside(uri))
        invoke_builtin(label, "opener|open_url", nlohmann::json{{"url", uri}}, platform::link_responder());
}

platform::ServedAsset request_asset(std::string_view path) {
    // The function is copied out under the lock and called after its release, so serving code can
    // run long without blocking other threads that need mutex(). With no function the answer is a
    // default ServedAsset.
    std::function<platform::ServedAsset(std::string_view)> serve;
    {
        Guard g(mutex());
        if (const platform::AppDescription* d = description()) serve = d->serve;
        record("request_asset " + std::string(path));
    }
    return serve ? serve(path) : platform::ServedAsset{};
}

void set_page_origin(std::string_view label, std::string origin) {
    Guard g(mutex());
    model().origins[std::string(label)] = std::move(origin);
}

std::optional<std::string> clipboard_text() {
    Guard g(mutex());
    return model().clipboard;
}

std::vector<std::string> opened_urls() {
    Guard g(mutex());
    return model().opened;
}

}  // namespace zelvon::sim

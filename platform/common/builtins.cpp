#include "platform/common/builtins.hpp"

#include <atomic>
#include <stdexcept>

#include "zelvon/platform/updater.hpp"

namespace zelvon::platform {
namespace {

std::atomic<std::uint64_t> g_next_listener{1};

}  // namespace

nlohmann::json monitor_json(const std::optional<MonitorGeometry>& m) {
    if (!m) return nullptr;
    return nlohmann::json{{"position", {{"x", m->x}, {"y", m->y}}},
                          {"size", {{"width", m->width}, {"height", m->height}}},
                          {"workArea",
                           {{"position", {{"x", m->work_x}, {"y", m->work_y}}},
                            {"size", {{"width", m->work_width}, {"height", m->work_height}}}}},
                          {"scaleFactor", m->scale}};
}

void run_builtin_call(const AppDescription& description, const BuiltinBackend& backend, const std::string& name,
                      const nlohmann::json& args, const Responder& responder) {
    const auto bar = name.find('|');
    const std::string facility = name.substr(0, bar), op = bar == std::string::npos ? "" : name.substr(bar + 1);
    auto text_arg = [&](const char* key) -> std::string {
        if (!args.is_object() || !args.contains(key) || !args[key].is_string())
            throw std::invalid_argument(std::string("missing required text argument \"") + key + "\"");
        return args[key].get<std::string>();
    };
    auto done = [&](const Result<void>& r) {
        if (!r) return responder.reject(r.error());
        responder.resolve(nullptr);
    };
    try {
        if (facility == "app") {
            if (op == "version") return responder.resolve(description.version);
            if (op == "name") return responder.resolve(description.product_name);
            if (op == "identifier") return responder.resolve(description.identifier);
            if (op == "framework_version") return responder.resolve(backend.framework_version);
            if (op == "supports_multiple_windows") return responder.resolve(true);
            if (op == "bundle_type") return responder.resolve(nullptr);
            if (op == "register_listener") return responder.resolve(g_next_listener++);
            if (op == "remove_listener") return responder.resolve(nullptr);
        } else if (facility == "event") {
            // Every event sent to a window reaches its page's onEvent; listening is the
            // page module's own bookkeeping, so it only needs an id.
            if (op == "listen") return responder.resolve(g_next_listener++);
            if (op == "unlisten") return responder.resolve(nullptr);
            if (op == "emit" || op == "emit_to") {
                const std::string event = text_arg("event");
                const std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
                if (op == "emit") (void)emit_all(AppHandle{}, event, payload);
                else (void)emit_to(AppHandle{}, text_arg("target"), event, payload);
                return responder.resolve(nullptr);
            }
        } else if (facility == "window" && backend.window_op) {
            return responder.resolve(backend.window_op(op, args));
        } else if (facility == "webview" && backend.webview_op) {
            return responder.resolve(backend.webview_op(op, args));
        } else if (facility == "clipboard" && backend.write_clipboard) {
            if (op == "write_text") return done(backend.write_clipboard(text_arg("text")));
        } else if (facility == "opener" && backend.open_url) {
            if (op == "open_url") return done(backend.open_url(text_arg("url")));
        } else if (facility == "process") {
            if (op == "restart") {
                responder.resolve(nullptr);
                restart_app(AppHandle{});
                return;
            }
            if (op == "exit") {
                responder.resolve(nullptr);
                exit_app(AppHandle{}, args.is_object() ? args.value("code", 0) : 0);
                return;
            }
        } else if (facility == "updater" || name == "resources|close") {
            auto emit = [&backend](std::string event, std::string payload) {
                (void)emit_to(AppHandle{}, backend.label, event, payload);
            };
            return updater::run_updater_call(op, args, description.updater, description.version, emit, responder);
        }
    } catch (const std::out_of_range&) {
        // falls through to not-found
    } catch (const std::exception& e) {
        return responder.reject(e.what());
    }
    responder.reject("command " + name + " not found");
}

}  // namespace zelvon::platform

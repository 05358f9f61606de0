/*
 * Answers the operations that pages call by names such as "window|minimize". run_builtin_call
 * first asks check_builtin whether the call is allowed, then splits the name at '|' and picks a
 * branch by the first part. Window and web-view operations go through window_call and
 * webview_call, which hand what they don't know to the backend's own functions. Helpers report
 * trouble by throwing, and run_builtin_call turns that into a rejection, with std::out_of_range
 * kept for unknown operations.
 */
#include "platform/common/builtins.hpp"

#include <atomic>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "zelvon/platform/native.hpp"
#include "zelvon/platform/page_calls.hpp"
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/updater.hpp"

namespace zelvon::platform {
namespace {

using nlohmann::json;

// Shared by "app|register_listener" and "event|listen", so their ids never collide while the
// program runs; atomic, so calls on different threads get different ids.
std::atomic<std::uint64_t> g_next_listener{1};

// A wrong argument: answered with its own text, never taken for an unknown operation.
struct ArgumentError : std::invalid_argument {
    // std::invalid_argument is no std::out_of_range, so this lands in the general handler of
    // run_builtin_call, which passes the text on.
    ArgumentError(const std::string& name, std::string_view key, std::string_view expected)
        : std::invalid_argument("invalid args `" + std::string(key) + "` for command `" + name +
                                "`: " + std::string(expected)) {}
};

// Unwraps a result or throws its error text, which lets a failing platform call end the whole
// operation from inside an expression.
template <class T>
T value_of(Result<T> r) {
    if (!r) throw std::runtime_error(r.error());
    return std::move(r).value();
}

// The same for calls without a value: success is answered with null.
json done(const Result<void>& r) {
    if (!r) throw std::runtime_error(r.error());
    return nullptr;
}

// A monitor as the pages' window API reports it; null for none.
json monitor_json(const std::optional<MonitorGeometry>& m) {
    if (!m) return nullptr;
    return json{{"position", {{"x", m->x}, {"y", m->y}}},
                {"size", {{"width", m->width}, {"height", m->height}}},
                {"workArea",
                 {{"position", {{"x", m->work_x}, {"y", m->work_y}}},
                  {"size", {{"width", m->work_width}, {"height", m->work_height}}}}},
                {"scaleFactor", m->scale}};
}

// One call: its name, arguments and backend, and the window a window or web-view
// operation is about.
struct Call {
    // These are references, so a Call must not outlive the run_builtin_call that made it.
    const AppDescription& description;
    const BuiltinBackend& backend;
    const std::string& name;
    const json& args;

    // Gives null both for a missing key and for arguments that are no object, so callers have one
    // case to test. The pointer leads into `args`.
    const json* arg(const char* key) const {
        if (!args.is_object()) return nullptr;
        auto it = args.find(key);
        return it == args.end() ? nullptr : &*it;
    }
    std::string text(const char* key, std::string_view expected = "expected a text") const {
        const json* v = arg(key);
        if (!v || !v->is_string()) throw ArgumentError(name, key, expected);
        return v->get<std::string>();
    }
    double number(const char* key) const {
        const json* v = arg(key);
        if (!v || !v->is_number()) throw ArgumentError(name, key, "expected a number");
        return v->get<double>();
    }
    std::string event() const {
        const json* v = arg("event");
        if (!v || !v->is_string() || !valid_event_name(v->get_ref<const std::string&>()))
            throw ArgumentError(name, "event", "expected an event name of letters, digits, '-', '/', ':' and '_'");
        return v->get<std::string>();
    }
    // The payload travels as JSON text: the string hi becomes "hi" with its quotes, and a missing
    // payload becomes null.
    std::string payload() const {
        const json* v = arg("payload");
        return v ? v->dump() : "null";
    }
    // The window named by `label`, else the caller's.
    Window target() const {
        std::string label = backend.label;
        if (const json* v = arg("label")) {
            // A label that is present but no string, null included, is an error and does not fall
            // back to the caller's window.
            if (!v->is_string()) throw ArgumentError(name, "label", "expected a window label");
            label = v->get<std::string>();
        }
        auto w = get_window(AppHandle{}, label);
        if (!w) throw std::runtime_error("window not found: " + label);
        return *w;
    }
    // The application's windows: every window comes from the description and is there
    // until it really closes.
    std::vector<std::string> window_labels() const {
        std::vector<std::string> labels;
        for (const WindowSpec& spec : description.windows)
            if (get_window(AppHandle{}, spec.label)) labels.push_back(spec.label);
        return labels;
    }
};

json window_call(const Call& c, const std::string& op) {
    // The operations down to the cursor position need no window, so they come before the lookup
    // and work whatever `label` says.
    if (op == "get_all") return c.window_labels();
    if (op == "activity_name" || op == "scene_identifier") return nullptr;
    if (op == "cursor_position") {
        auto p = get_cursor_pos();
        if (!p) throw std::runtime_error(os_error_text(p.error()));
        return {{"x", p->x}, {"y", p->y}};
    }
    if (op == "monitor_from_point") {
        const double x = c.number("x"), y = c.number("y");
        return monitor_json(value_of(monitor_from_point(c.target(), x, y)));
    }
    // Throws if the window is gone, so nothing below, the backend's operations included, runs
    // without one.
    const Window w = c.target();
    if (op == "scale_factor") return value_of(scale_factor(w));
    if (op == "inner_size") {
        const auto s = value_of(inner_size(w));
        return {{"width", s.width}, {"height", s.height}};
    }
    if (op == "outer_position") {
        const auto p = value_of(outer_position(w));
        return {{"x", p.x}, {"y", p.y}};
    }
    if (op == "is_visible") return value_of(is_visible(w));
    if (op == "is_minimized") return value_of(is_minimized(w));
    if (op == "is_maximized") return value_of(is_maximized(w));
    if (op == "current_monitor") return monitor_json(value_of(current_monitor(w)));
    if (op == "available_monitors" || op == "primary_monitor") {
        const auto all = value_of(available_monitors(w));  // the primary one first
        // An empty list is answered with null, not with an error.
        if (op == "primary_monitor") return monitor_json(all.empty() ? std::nullopt : std::optional(all.front()));
        json out = json::array();
        for (const auto& m : all) out.push_back(monitor_json(m));
        return out;
    }
    // Window controls the capability may grant; the pages fall back to the shell's own
    // commands when it does not.
    if (op == "start_dragging") return done(start_dragging(w));
    if (op == "minimize") return done(minimize(w));
    // If the current state cannot be read, value_of throws and the window stays as it is.
    auto toggle = [&w] { return done(value_of(is_maximized(w)) ? unmaximize(w) : maximize(w)); };
    if (op == "toggle_maximize") return toggle();
    if (op == "internal_toggle_maximize") {
        // A double click on a drag region toggles only a window that the user may resize
        // and maximise (not the pill).
        const auto& flag = c.backend.window_op;
        // Each answer has to be exactly true. With no window_op in the backend nothing is toggled,
        // and the page still gets null.
        if (flag && flag("is_resizable", w, c.args) == true && flag("is_maximizable", w, c.args) == true) toggle();
        return nullptr;
    }
    // Tells run_builtin_call that the operation is unknown, which it answers with "not found".
    if (!c.backend.window_op) throw std::out_of_range(op);
    return c.backend.window_op(op, w, c.args);
}

json webview_call(const Call& c, const std::string& op) {
    if (op == "get_all") {
        // Each window holds one web view under the window's own label.
        json out = json::array();
        for (const auto& l : c.window_labels()) out.push_back({{"label", l}, {"windowLabel", l}});
        return out;
    }
    if (!c.backend.webview_op) throw std::out_of_range(op);
    return c.backend.webview_op(op, c.target(), c.args);
}

}  // namespace

bool link_opens_outside(std::string_view uri) {
    for (std::string_view s : {"http://", "https://", "mailto:", "tel:"})
        if (uri.starts_with(s)) return true;
    return false;
}

// For opening a link where no page waits for the answer: success is dropped and failure goes to
// the log, a text as it is and other values as JSON.
Responder link_responder() {
    return Responder([](bool ok, nlohmann::ordered_json answer) {
        if (!ok) log_line("A link was not opened: " + (answer.is_string() ? answer.get<std::string>() : answer.dump()));
    });
}

// Runs one call and answers through `responder`. The permission check comes before any argument is
// used, and a refusal ends the call with its own text.
void run_builtin_call(const AppDescription* description, const BuiltinBackend& backend, const std::string& name,
                      const nlohmann::json& args, const Responder& responder) {
    if (auto allowed = check_builtin(description, name, backend.label, backend.origin, args); !allowed)
        return responder.reject(allowed.error());
    const Call c{*description, backend, name, args};
    const auto bar = name.find('|');
    // "window|minimize" gives "window" and "minimize". Without a '|' both parts are the whole
    // name, because npos + 1 is 0.
    const std::string facility = name.substr(0, bar), op = name.substr(bar + 1);
    // Unlike done(), this answers directly instead of throwing, so its callers return right after
    // it.
    auto answer = [&](const Result<void>& r) {
        if (!r) return responder.reject(r.error());
        responder.resolve(nullptr);
    };
    try {
        if (facility == "app") {
            if (op == "version") return responder.resolve(description->version);
            if (op == "name") return responder.resolve(description->product_name);
            if (op == "identifier") return responder.resolve(description->identifier);
            if (op == "framework_version") return responder.resolve(backend.framework_version);
            if (op == "supports_multiple_windows") return responder.resolve(true);
            if (op == "bundle_type") return responder.resolve(nullptr);
            // The id is handed out but not stored, which is why removing a listener has nothing to
            // look up.
            if (op == "register_listener") return responder.resolve(g_next_listener++);
            if (op == "remove_listener") return responder.resolve(nullptr);
        } else if (facility == "event") {
            // Every event sent to a window reaches its page's onEvent; listening is the
            // page module's own bookkeeping, so it only needs an id.
            if (op == "listen") {
                (void)c.event();
                return responder.resolve(g_next_listener++);
            }
            if (op == "unlisten") {
                (void)c.event();
                const json* id = c.arg("eventId");
                // JSON numbers may be held as signed or unsigned, so both are accepted as long as
                // they are not negative; 1.5 or a text is refused.
                const bool is_id = id && (id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0));
                if (!is_id) throw ArgumentError(name, "eventId", "expected a listener id");
                return responder.resolve(nullptr);
            }
            if (op == "emit") {
                const std::string event = c.event();
                return answer(emit_all(AppHandle{}, event, c.payload()));
            }
            if (op == "emit_to") {
                const std::string target = c.text("target", "expected a window label"), event = c.event();
                return answer(emit_to(AppHandle{}, target, event, c.payload()));
            }
        } else if (facility == "window") {
            return responder.resolve(window_call(c, op));
        } else if (facility == "webview") {
            return responder.resolve(webview_call(c, op));
        } else if (name == "clipboard|write_text" && backend.write_clipboard) {
            // A backend without this function does not enter the branch, and the call ends as not
            // found.
            return answer(backend.write_clipboard(c.text("text")));
        } else if (name == "opener|open_url" && backend.open_url) {
            return answer(backend.open_url(c.text("url", "expected a URL")));
        } else if (name == "process|restart") {
            // Answered first, because no answer can be counted on once the restart is under way.
            responder.resolve(nullptr);
            restart_app(AppHandle{});
            return;
        } else if (name == "process|exit") {
            int code = 0;
            if (const json* v = c.arg("code")) {
                // Unsigned values are tested on their own: read as signed, 18446744073709551615
                // would become -1 and pass as an exit code. Fractions are refused.
                const bool fits = v->is_number_unsigned() ? v->get<std::uint64_t>() <= INT_MAX
                                  : v->is_number_integer() && v->get<std::int64_t>() >= INT_MIN &&
                                        v->get<std::int64_t>() <= INT_MAX;
                if (!fits) throw ArgumentError(name, "code", "expected an exit code");
                code = v->get<int>();
            }
            responder.resolve(nullptr);
            exit_app(AppHandle{}, code);
            return;
        } else if (facility == "updater" || name == "resources|close") {
            // The progress events come later, from the updater's own thread.
            auto emit = [label = backend.label](std::string event, std::string payload) {
                (void)emit_to(AppHandle{}, label, event, payload);
            };
            // `emit` owns a copy of the label, so later events do not depend on `backend`, which
            // is only borrowed for this call. "resources|close" arrives here with the operation
            // "close".
            return updater::run_updater_call(op, args, description->updater, description->version, emit, responder);
        }
    } catch (const std::out_of_range&) {
        // falls through to not-found
    } catch (const std::exception& e) {
        return responder.reject(e.what());
    }
    // Reached when no branch has returned, as for an unknown "app" operation, and after
    // std::out_of_range.
    responder.reject("command " + name + " not found");
}

}  // namespace zelvon::platform

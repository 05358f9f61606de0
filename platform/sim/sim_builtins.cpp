#include "platform/sim/sim_builtins.hpp"

#include <map>

#include "platform/sim/sim_app.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/page_calls.hpp"
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/updater.hpp"

namespace zelvon::sim {
namespace {

using nlohmann::json;
using platform::Responder;

struct BuiltinModel {
    std::map<std::string, std::string, std::less<>> origins;
    std::optional<std::string> clipboard;
    std::vector<std::string> opened;
    std::map<std::string, std::vector<SimListener>, std::less<>> listeners;
    std::uint64_t next_listener = 1;
};

BuiltinModel& model() {
    static BuiltinModel m;
    return m;
}

const ResetHook reset_builtins([] { model() = BuiltinModel{}; });

json monitor_json(const platform::MonitorGeometry& m, std::size_t index) {
    return {{"name", "Monitor " + std::to_string(index + 1)},
            {"position", {{"x", m.x}, {"y", m.y}}},
            {"size", {{"width", m.width}, {"height", m.height}}},
            {"workArea",
             {{"position", {{"x", m.work_x}, {"y", m.work_y}}},
              {"size", {{"width", m.work_width}, {"height", m.work_height}}}}},
            {"scaleFactor", m.scale}};
}

json monitor_json(const std::optional<platform::MonitorGeometry>& m) {
    if (!m) return nullptr;
    const auto all = monitors();
    std::size_t index = 0;
    while (index < all.size() && !(all[index] == *m)) ++index;
    return monitor_json(*m, index);
}

// Event names: letters, digits and "-", "/", ":", "_".
bool valid_event_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string arg_error(const std::string& op, std::string_view key, std::string_view what) {
    return "invalid args `" + std::string(key) + "` for command `" + op + "`: " + std::string(what);
}

template <class T>
void answer(const Responder& r, const platform::Result<T>& result, json value) {
    if (result) {
        r.resolve(std::move(value));
    } else {
        r.reject(result.error());
    }
}

// Window queries; `label` is the target window.
void run_window(const std::string& op, std::string_view name, const std::string& label, const json& args,
                const Responder& r) {
    if (name == "get_all") {
        json labels = json::array();
        for (const std::string_view l : {"main", "dashboard", "scratchpad"}) {
            if (window(l)) labels.push_back(l);
        }
        r.resolve(std::move(labels));
        return;
    }
    if (name == "primary_monitor") {
        const auto all = monitors();
        r.resolve(all.empty() ? json(nullptr) : monitor_json(all.front(), 0));
        return;
    }
    if (name == "cursor_position") {
        const auto p = platform::get_cursor_pos();
        if (p) {
            r.resolve(json{{"x", p->x}, {"y", p->y}});
        } else {
            r.reject(platform::os_error_text(p.error()));
        }
        return;
    }
    if (name == "available_monitors" || name == "theme" || name == "activity_name" ||
        name == "scene_identifier") {
        if (name == "available_monitors") {
            json list = json::array();
            const auto all = monitors();
            for (std::size_t i = 0; i < all.size(); ++i) list.push_back(monitor_json(all[i], i));
            r.resolve(std::move(list));
        } else {
            r.resolve(name == "theme" ? json("light") : json(nullptr));
        }
        return;
    }

    const auto w = platform::get_window(platform::AppHandle{}, label);
    if (!w) {
        r.reject("window not found: " + label);
        return;
    }
    if (name == "scale_factor") {
        const auto s = platform::scale_factor(*w);
        answer(r, s, s ? json(*s) : json());
    } else if (name == "inner_size" || name == "outer_size") {
        const auto s = platform::inner_size(*w);  // no frames on this desktop
        answer(r, s, s ? json{{"width", s->width}, {"height", s->height}} : json());
    } else if (name == "inner_position" || name == "outer_position") {
        const auto p = platform::outer_position(*w);
        answer(r, p, p ? json{{"x", p->x}, {"y", p->y}} : json());
    } else if (name == "is_visible") {
        const auto v = platform::is_visible(*w);
        answer(r, v, v ? json(*v) : json());
    } else if (name == "is_minimized") {
        const auto v = platform::is_minimized(*w);
        answer(r, v, v ? json(*v) : json());
    } else if (name == "is_maximized") {
        const auto v = platform::is_maximized(*w);
        answer(r, v, v ? json(*v) : json());
    } else if (name == "current_monitor") {
        const auto m = platform::current_monitor(*w);
        answer(r, m, m ? monitor_json(*m) : json());
    } else if (name == "monitor_from_point") {
        if (!args.contains("x") || !args["x"].is_number() || !args.contains("y") || !args["y"].is_number()) {
            r.reject(arg_error(op, "x", "expected the numbers x and y"));
            return;
        }
        const auto m = platform::monitor_from_point(*w, args["x"].get<double>(), args["y"].get<double>());
        answer(r, m, m ? monitor_json(*m) : json());
    } else if (name == "internal_toggle_maximize") {
        // Drag regions toggle only windows that the user may maximise.
        bool can_toggle = false, maximized = false;
        {
            Guard g(mutex());
            if (const SimWindow* sw = window(label)) {
                can_toggle = sw->resizable && sw->spec.maximizable;
                maximized = sw->maximized;
            }
        }
        if (can_toggle) {
            const auto done = maximized ? platform::unmaximize(*w) : platform::maximize(*w);
            if (!done) {
                r.reject(done.error());
                return;
            }
        }
        r.resolve(nullptr);
    } else {
        // The remaining flags and the title, straight from the window's state.
        Guard g(mutex());
        const SimWindow* sw = window(label);
        if (!sw) {
            r.reject("window not found: " + label);
            return;
        }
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
        if (auto f = flags.find(name); f != flags.end()) {
            r.resolve(f->second);
        } else if (name == "title") {
            r.resolve(sw->spec.title);
        } else {
            r.reject(op + " is not available on this desktop");
        }
    }
}

void run_event(const std::string& op, std::string_view name, const std::string& label, const json& args,
               const Responder& r) {
    const json event = args.value("event", json());
    if (!event.is_string() || !valid_event_name(event.get<std::string>())) {
        r.reject(arg_error(op, "event", "expected an event name of letters, digits, '-', '/', ':' and '_'"));
        return;
    }
    const std::string ev = event.get<std::string>();
    if (name == "listen") {
        Guard g(mutex());
        const std::uint64_t id = model().next_listener++;
        model().listeners[label].push_back({id, ev});
        r.resolve(id);
    } else if (name == "unlisten") {
        const json id = args.value("eventId", json());
        if (!id.is_number_unsigned()) {
            r.reject(arg_error(op, "eventId", "expected a listener id"));
            return;
        }
        Guard g(mutex());
        auto& list = model().listeners[label];
        std::erase_if(list, [&](const SimListener& l) { return l.id == id.get<std::uint64_t>() && l.event == ev; });
        r.resolve(nullptr);
    } else {
        const std::string payload = args.value("payload", json()).dump();
        platform::Result<void> sent = name == "emit"
                                          ? platform::emit_all(platform::AppHandle{}, ev, payload)
                                          : platform::emit_to(platform::AppHandle{},
                                                              args.value("target", json("")).is_string()
                                                                  ? args.value("target", std::string())
                                                                  : std::string(),
                                                              ev, payload);
        answer(r, sent, nullptr);
    }
}

void run(const std::string& op, const std::string& caller, const json& args, const Responder& r) {
    const auto bar = op.find('|');
    const std::string_view facility = std::string_view(op).substr(0, bar);
    const std::string_view name = std::string_view(op).substr(bar + 1);
    std::string label = caller;
    if (args.is_object() && args.contains("label")) {
        if (!args["label"].is_string()) {
            r.reject(arg_error(op, "label", "expected a window label"));
            return;
        }
        label = args["label"].get<std::string>();
    }
    const json& a = args.is_object() ? args : json::object();

    if (facility == "app" && (name == "version" || name == "name" || name == "identifier")) {
        const platform::AppDescription* d = description();
        if (!d) {
            r.reject("the application is not running");
            return;
        }
        r.resolve(name == "version" ? d->version : name == "name" ? d->product_name : d->identifier);
    } else if (facility == "event" && (name == "listen" || name == "unlisten" || name == "emit" || name == "emit_to")) {
        run_event(op, name, caller, a, r);
    } else if (facility == "window") {
        run_window(op, name, label, a, r);
    } else if (facility == "webview") {
        if (name == "get_all") {
            json list = json::array();
            for (const std::string_view l : {"main", "dashboard", "scratchpad"}) {
                if (window(l)) list.push_back({{"label", l}, {"windowLabel", l}});
            }
            r.resolve(std::move(list));
        } else if (name == "webview_position") {
            r.resolve(json{{"x", 0}, {"y", 0}});  // each web view fills its window
        } else if (name == "webview_size") {
            run_window(op, "inner_size", label, a, r);
        } else if (name == "internal_toggle_devtools") {
            record("toggle_devtools " + label);
            r.resolve(nullptr);
        } else {
            r.reject(op + " is not available on this desktop");
        }
    } else if (op == "clipboard|write_text") {
        if (!a.contains("text") || !a["text"].is_string()) {
            r.reject(arg_error(op, "text", "expected a text"));
            return;
        }
        {
            Guard g(mutex());
            model().clipboard = a["text"].get<std::string>();
            record("clipboard_write_text");
        }
        r.resolve(nullptr);
    } else if (op == "opener|open_url") {
        {
            Guard g(mutex());
            model().opened.push_back(a.value("url", std::string()));
        }
        r.resolve(nullptr);
    } else if (op == "process|restart") {
        r.resolve(nullptr);
        platform::restart_app(platform::AppHandle{});
    } else if (facility == "updater" || op == "resources|close") {
        const platform::AppDescription* d = description();
        if (!d) {
            r.reject("the application is not running");
            return;
        }
        auto emit = [caller](std::string event, std::string payload) {
            (void)platform::emit_to(platform::AppHandle{}, caller, event, payload);
        };
        platform::updater::run_updater_call(std::string(name), a, d->updater, d->version, emit, r);
    } else {
        r.reject(op + " is not available on this desktop");
    }
}

}  // namespace

void invoke_builtin(std::string_view label, const std::string& op, const nlohmann::json& args,
                    const platform::Responder& responder) {
    platform::Result<void> allowed = platform::err(std::string());
    {
        // The check is pure; holding the lock keeps the description alive while it runs.
        Guard g(mutex());
        auto it = model().origins.find(label);
        const std::string origin = it == model().origins.end() ? std::string(platform::kAppOrigin) : it->second;
        allowed = platform::check_builtin(description(), op, label, origin, args);
    }
    if (!allowed) {
        responder.reject(allowed.error());
        return;
    }
    run(op, std::string(label), args, responder);
}

platform::ServedAsset request_asset(std::string_view path) {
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

std::vector<SimListener> listeners(std::string_view label) {
    Guard g(mutex());
    auto it = model().listeners.find(label);
    return it == model().listeners.end() ? std::vector<SimListener>{} : it->second;
}

}  // namespace zelvon::sim

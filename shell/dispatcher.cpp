/*
 * Routes each recognised page command to its handler and sees that failures are answered too.
 * dispatch_command looks the name up through find_command, then runs the handler, which reads the
 * arguments, calls the command body and passes the result to an answer overload or straight to the
 * responder. Work that may block is handed to platform::spawn_blocking with copies of what it
 * needs, because the handler returns before that work ends. The handlers share no mutable state
 * here; the lookup table is built once and then only read.
 */
#include "shell/dispatcher.hpp"

#include <exception>
#include <unordered_map>

#include "shell/arguments.hpp"
#include "shell/commands.hpp"
#include "shell/profile_check.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {
namespace {

using json = nlohmann::json;
using platform::CommandCall;
using platform::Responder;

// The handlers are lambdas turned into plain function pointers, so they can capture nothing. A
// namespace constant lets them pass the application handle without a capture.
constexpr AppHandle kApp{};

// At the first refused argument the call is answered with its error and ends.
#define READ_ARG(var, expr)                         \
    auto var##_read = (expr);                       \
    if (!var##_read) {                              \
        c.responder.reject(var##_read.error());     \
        return;                                     \
    }                                               \
    auto var = std::move(var##_read).value()

// ---- answers ----

void answer(const Responder& r, const Result<void>& res) {
    // A command without a value still has to settle the call, so its success is sent as null.
    if (res) r.resolve(nullptr);
    else r.reject(res.error());
}
void answer(const Responder& r, const Result<std::string>& res) {
    if (res) r.resolve(res.value());
    else r.reject(res.error());
}
void answer(const Responder& r, const Result<bool>& res) {
    // The condition asks whether the command succeeded, not what it returned. A successful false,
    // such as reveal_dock_drag_overlay gives while the layout is not ready, is resolved as false
    // and not rejected.
    if (res) r.resolve(res.value());
    else r.reject(res.error());
}

// auto_paste leaves the event loop: its task reads the arguments, runs the body on
// the blocking pool and answers when it is done.
void run_auto_paste(const CommandCall& call) {
    // The whole call is copied because dispatch_command's own copy is gone once it returns,
    // possibly before this task starts. The capture must be named c, since READ_ARG answers
    // through c.responder; its return then leaves only this task.
    platform::spawn_blocking([c = call] {
        try {
            ArgumentReader a{c};
            READ_ARG(text, a.text("text"));
            READ_ARG(target, a.optional_handle("expectedTarget"));
            answer(c.responder, auto_paste(text, target));
        } catch (const std::exception& e) {
            // dispatch_command's catch blocks cannot see an exception thrown on the pool, so the
            // task has to turn it into an answer itself; otherwise the page would keep waiting.
            c.responder.reject(std::string("the paste task failed: ") + e.what());
        } catch (...) {
            c.responder.reject("the paste task failed");
        }
    });
}

// The autostart commands wait for the system's tool; the wait is spent on the blocking pool,
// not the event loop, and the command is answered when the tool has ended.
template <class F>
void answer_off_loop(const CommandCall& call, F body) {
    // Only the responder and the body are kept, not the call. A body must therefore own the
    // arguments it uses, return a Result that has an answer overload, and be callable as const,
    // because this lambda is not mutable.
    platform::spawn_blocking([r = call.responder, body = std::move(body)] {
        try {
            answer(r, body());
        } catch (const std::exception& e) {
            r.reject(std::string("the command failed: ") + e.what());
        }
    });
}

using Handler = void (*)(const CommandCall&);
// One row of the command table. The name is a view of a string literal, so it stays valid for the
// whole run and can serve as a map key.
struct Command {
    std::string_view name;
    Handler run;
};

// Rows are found by name, so their order has no effect. Each handler must settle its call on every
// path, either at once or from the task it starts. A new row also has to fit the name lengths in
// kShortestName and kLongestName.
const Command kCommands[] = {
    // window commands
    {"close_window", [](const CommandCall& c) { answer(c.responder, close_window(kApp)); }},
    {"close_scratchpad", [](const CommandCall& c) { answer(c.responder, close_scratchpad(kApp)); }},
    {"hide_dashboard", [](const CommandCall& c) { answer(c.responder, hide_dashboard(kApp)); }},
    {"hide_scratchpad", [](const CommandCall& c) { answer(c.responder, hide_scratchpad(kApp)); }},
    {"minimize_dashboard", [](const CommandCall& c) { answer(c.responder, minimize_dashboard(kApp)); }},
    {"minimize_scratchpad", [](const CommandCall& c) { answer(c.responder, minimize_scratchpad(kApp)); }},
    {"minimize_window", [](const CommandCall& c) { answer(c.responder, minimize_window(kApp)); }},
    {"open_dashboard", [](const CommandCall& c) { answer(c.responder, open_dashboard(kApp)); }},
    {"open_scratchpad", [](const CommandCall& c) { answer(c.responder, open_scratchpad(kApp)); }},
    {"resize_window",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         // Arguments are read in order and the first refusal ends the handler: if both width and
         // height are bad, the page hears only about width, and the window is not touched.
         READ_ARG(width, a.number("width"));
         READ_ARG(height, a.number("height"));
         answer(c.responder, resize_window(kApp, width, height));
     }},
    {"set_window_mode",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         // The text is passed on as read; no mode names are checked here.
         READ_ARG(mode, a.text("mode"));
         answer(c.responder, set_window_mode(kApp, mode));
     }},
    {"start_dragging", [](const CommandCall& c) { answer(c.responder, shell::start_dragging(c.window)); }},
    {"toggle_maximize_dashboard", [](const CommandCall& c) { answer(c.responder, toggle_maximize_dashboard(kApp)); }},
    {"toggle_maximize_scratchpad", [](const CommandCall& c) { answer(c.responder, toggle_maximize_scratchpad(kApp)); }},
    // pill geometry and docking
    {"dock_pill_position",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(preset, a.text("preset"));
         answer(c.responder, dock_pill_position(kApp, preset));
     }},
    {"finish_dock_drag",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(preset, a.text("preset"));
         answer(c.responder, finish_dock_drag(kApp, preset));
     }},
    {"snap_to_nearest_edge", [](const CommandCall& c) { answer(c.responder, snap_to_nearest_edge(kApp)); }},
    // pill region and visibility
    {"show_pill", [](const CommandCall& c) { answer(c.responder, show_pill(kApp)); }},
    {"hide_pill", [](const CommandCall& c) { answer(c.responder, hide_pill(kApp)); }},
    {"open_pill_flyout", [](const CommandCall& c) { answer(c.responder, open_pill_flyout(kApp)); }},
    {"close_pill_flyout", [](const CommandCall& c) { answer(c.responder, close_pill_flyout(kApp)); }},
    {"set_pill_expanded",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(expanded, a.flag("expanded"));
         answer(c.responder, set_pill_expanded(expanded));
     }},
    {"set_cursor_passthrough",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(ignore, a.flag("ignore"));
         answer(c.responder, set_cursor_passthrough(kApp, ignore));
     }},
    {"set_pill_interaction_regions",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(regions, a.rects("regions"));
         READ_ARG(visual, a.rects("visualRegions"));
         READ_ARG(width, a.number("viewportWidth"));
         READ_ARG(height, a.number("viewportHeight"));
         // Both lists are used just once, so they are moved rather than copied. Nothing reaches
         // this call unless all four arguments were accepted.
         answer(c.responder, set_pill_interaction_regions(kApp, std::move(regions), std::move(visual), width, height));
     }},
    // global shortcut
    {"apply_global_shortcut",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(shortcut, a.text("shortcut"));
         answer(c.responder, apply_global_shortcut(kApp, shortcut));
     }},
    {"get_active_shortcut", [](const CommandCall& c) { answer(c.responder, get_active_shortcut()); }},
    {"set_shortcut_capture",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(active, a.flag("active"));
         answer(c.responder, set_shortcut_capture(kApp, active));
     }},
    // modifier-only shortcuts
    {"get_pressed_modifier_shortcut",
     [](const CommandCall& c) {
         auto held = get_pressed_modifier_shortcut();
         // Having no held shortcut is a normal result, so it resolves as null instead of
         // rejecting. Both branches are made json to give the conditional one type.
         c.responder.resolve(held ? json(*held) : json(nullptr));
     }},
    // recording relay
    {"request_recording_action",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(action, a.text("action"));
         answer(c.responder, request_recording_action(kApp, action));
     }},
    {"broadcast_recording_state",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(payload, a.any("payload"));
         answer(c.responder, broadcast_recording_state(kApp, payload));
     }},
    // foreground application
    {"capture_foreground_target",
     [](const CommandCall& c) {
         auto target = capture_foreground_target();
         // The page can hand this handle back later, as target to describe_foreground_app or as
         // expectedTarget to auto_paste. Null means that no window was in the foreground.
         c.responder.resolve(target ? json(*target) : json(nullptr));
     }},
    {"describe_foreground_app",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(target, a.optional_handle("target"));
         auto app = describe_foreground_app(target);
         // to_json gives text, which is parsed again so that the page receives an object and not a
         // string. ordered_json keeps the fields in the order of that text, where plain json would
         // sort them by key.
         c.responder.resolve(app ? nlohmann::ordered_json::parse(to_json(*app)) : nullptr);
     }},
    // paste
    {"auto_paste", run_auto_paste},
    // dock drag
    {"start_dock_drag", [](const CommandCall& c) { answer(c.responder, start_dock_drag(kApp)); }},
    {"reveal_dock_drag_overlay",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(width, a.number("viewportWidth"));
         READ_ARG(height, a.number("viewportHeight"));
         answer(c.responder, reveal_dock_drag_overlay(kApp, width, height));
     }},
    {"get_pill_dock_state",
     [](const CommandCall& c) {
         auto [dragging, preset] = get_pill_dock_state();
         // The pair is sent as a two-element array, for example [false, "left-center"], so the
         // page reads it by position.
         c.responder.resolve(json::array({dragging, preset}));
     }},
    // system integration
    {"set_autostart",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(enabled, a.flag("enabled"));
         // The flag is read before the task is queued, so a bad argument is refused at once. It is
         // captured by value because the handler's locals are gone when the body runs.
         answer_off_loop(c, [enabled] { return set_autostart(enabled); });
     }},
    {"is_autostart_enabled", [](const CommandCall& c) { answer_off_loop(c, [] { return is_autostart_enabled(); }); }},
    {"mute_media_playback",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(mute, a.flag("mute"));
         answer(c.responder, mute_media_playback(mute));
     }},
    {"show_system_notification",
     [](const CommandCall& c) {
         ArgumentReader a{c};
         READ_ARG(title, a.text("title"));
         READ_ARG(body, a.text("body"));
         answer(c.responder, show_system_notification(title, body));
     }},
    // local storage: the probe writes and syncs a file, so it runs off the event loop
    {"check_local_storage",
     [](const CommandCall& c) {
         // The label is copied out of the window for the same lifetime reason. The time is taken
         // inside the task, so it marks when the probe runs, not when it was queued.
         platform::spawn_blocking([r = c.responder, label = c.window.label] {
             r.resolve(check_local_storage(label, platform::now()));
         });
     }},
};

#undef READ_ARG

// Lengths of the shortest and longest names in kCommands: show_pill has 9 characters,
// get_pressed_modifier_shortcut has 29. A command outside this range would never be found until
// the limits are widened.
constexpr std::size_t kShortestName = 9, kLongestName = 29;

Handler find_command(std::string_view name) {
    // Names of impossible length are turned away before any hashing, and before the table is even
    // built.
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    // Built on the first lookup that passes the length test. The language makes this
    // initialisation thread-safe, and later calls only read the map.
    static const auto table = [] {
        std::unordered_map<std::string_view, Handler> t;
        // emplace keeps an existing entry, so if a name were listed twice the earlier row would
        // win.
        for (const auto& c : kCommands) t.emplace(c.name, c.run);
        return t;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

}  // namespace

bool dispatch_command(platform::CommandCall call) {
    Handler run = find_command(call.name);
    // The responder has not been touched at this point, which leaves the caller free to answer the
    // unknown name.
    if (!run) return false;
    try {
        run(call);
    } catch (const std::exception& e) {
        // An internal failure still answers the page rather than leave it waiting.
        call.responder.reject("command " + call.name + " failed: " + e.what());
    } catch (...) {
        // Exceptions not derived from std::exception carry no text to report, but the page still
        // gets a rejection naming the command.
        call.responder.reject("command " + call.name + " failed");
    }
    // A command may start a duty of the shell's threads (a shown pill, a capture, new
    // regions) while no input arrives to end their wait.
    platform::wake_input_waiters();
    // True means the name was recognised, not that the command succeeded; rejected calls end here
    // too. For commands on the blocking pool, the wake-up above may come before their work is
    // done.
    return true;
}

}  // namespace zelvon::shell

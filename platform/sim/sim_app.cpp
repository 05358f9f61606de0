// The simulated desktop's application framework: windows by label, monitors, events
// to pages, the event-loop thread, exit and restart, the single-instance facility.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_builtins.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::sim {
namespace {

using platform::Err;
using platform::MonitorGeometry;
using platform::Result;
using platform::Window;

// All state of the simulated application, reached through model() and guarded by the simulator's
// mutex. The window map is the centre: handles carry a label and an id, and each operation looks
// the window up again instead of keeping a pointer to it.
struct AppModel {
    // The transparent comparator lets a string_view be looked up without building a string. Map
    // nodes do not move, so a SimWindow pointer survives other windows being added or removed.
    std::map<std::string, SimWindow, std::less<>> windows;
    // Starts at 1, so id 0, which invoke_async gives to an unknown label, never matches a window
    // created here.
    std::uint64_t next_id = 1;
    platform::Hwnd next_hwnd = 0x10010;
    std::vector<MonitorGeometry> monitors;
    std::vector<SimEvent> events;
    // Builder and description stay empty until run_app gets past its failure and second-instance
    // checks.
    std::optional<platform::Builder> builder;
    std::optional<platform::AppDescription> description;
    std::vector<int> exit_codes;
    int restarts = 0;
    bool other_instance = false;
};

// The work area is 40 pixels shorter than the screen, which shows in centering: an 800x600 window
// lands at (560, 220), not (560, 240).
MonitorGeometry default_monitor() {
    return MonitorGeometry{0, 0, 1920, 1080, 0, 0, 1920, 1040, 1.0};
}

// Built on first use, so it does not depend on the order in which static objects of different
// files are initialised. It takes no lock itself; the operations in this file hold the mutex while
// they use it.
AppModel& model() {
    static AppModel m = [] {
        AppModel a;
        a.monitors = {default_monitor()};
        return a;
    }();
    return m;
}

// Replaces the whole model, so window, builder and description pointers obtained earlier dangle,
// and ids and native handles start over. The monitor has to be put back separately because a fresh
// AppModel has none.
const ResetHook reset_app([] { model() = AppModel{}; model().monitors = {default_monitor()}; });

// Shortest text of a number, for the operation log ("480", "600.5").
std::string num(double v) {
    // The shortest form of a double needs at most 24 characters, so 32 always suffice and the
    // result needs no error check. to_chars writes no terminator, hence the string is built from
    // the range.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Length shared by two half-open ranges, 0 when they are apart or merely touch: 0..1920 and
// 1900..2700 share 20. The 64-bit type keeps position plus size from overflowing.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// The monitor a window is on: the one it overlaps most, else the nearest one.
std::optional<MonitorGeometry> monitor_of(const SimWindow& w) {
    const auto& ms = model().monitors;
    if (ms.empty()) return std::nullopt;
    std::optional<MonitorGeometry> best;
    std::int64_t best_area = 0;
    for (const auto& m : ms) {
        std::int64_t area = overlap(w.x, std::int64_t{w.x} + w.width, m.x, std::int64_t{m.x} + m.width) *
                            overlap(w.y, std::int64_t{w.y} + w.height, m.y, std::int64_t{m.y} + m.height);
        // Strictly greater: a monitor with no overlap is never taken here, and a tie goes to the
        // one listed first. A window 800 wide at x 1520, lying evenly across two monitors 1920
        // wide, counts as on the first.
        if (area > best_area) best_area = area, best = m;
    }
    if (best) return best;
    // Reached when the window overlaps no monitor, which includes a window of zero width or
    // height. From here on only its centre point counts.
    double cx = w.x + w.width / 2.0, cy = w.y + w.height / 2.0;
    double best_d = std::numeric_limits<double>::infinity();
    for (const auto& m : ms) {
        // At most one of the two outer terms is positive, and the result is 0 when the centre lies
        // within the monitor's span. With one 1920-wide monitor at 0 and a centre at x 3400, dx is
        // 1480. Squared distances are enough for comparing, so no root is taken.
        double dx = std::max({m.x - cx, 0.0, cx - (m.x + double(m.width))});
        double dy = std::max({m.y - cy, 0.0, cy - (m.y + double(m.height))});
        double d = dx * dx + dy * dy;
        if (d < best_d) best_d = d, best = m;
    }
    return best;
}

// Worked out afresh on each call, so moving a window or changing the monitors changes its scale at
// once. Without monitors the scale is 1.0.
double scale_of(const SimWindow& w) {
    auto m = monitor_of(w);
    return m ? m->scale : 1.0;
}

// Clamped before the conversion, as the real backends do: a size far past the 32-bit range
// (1.8e19 is a valid JSON number) must not overflow it.
std::uint32_t physical(double logical, double scale) {
    // Halves round away from zero: 600.5 at scale 1.5 is 900.75 and gives 901. Negative values and
    // NaN fail the comparison with 0 and give 0; the upper limit is the largest 32-bit value.
    const double v = std::round(logical * scale);
    return v > 0 ? static_cast<std::uint32_t>(std::min(v, 4294967295.0)) : 0;
}

// Label and id must both match. A handle kept from before its window was replaced under the same
// label therefore finds nothing instead of acting on the newcomer.
SimWindow* find(const Window& w) {
    auto it = model().windows.find(w.label);
    if (it == model().windows.end() || it->second.id != w.id) return nullptr;
    return &it->second;
}

std::string gone(const Window& w) { return "window not found: " + w.label; }

// A query: answered at once, from any thread.
template <class T, class F>
Result<T> query(const Window& w, std::string_view op, F read) {
    Guard g(mutex());
    // The failure switch comes before the lookup, so a switched-on error is answered even for a
    // window that is gone. Queries leave no entry in the operation log.
    if (auto e = failure(op)) return platform::err(*e);
    SimWindow* sw = find(w);
    if (!sw) return platform::err(gone(w));
    return read(*sw);
}

// A request: carried out at once on the main thread; from another thread posted to
// the main thread, its failure dropped.
template <class F>
Result<void> request(const Window& w, std::string op, std::string detail, F apply) {
    // Everything is captured by value because the closure may run long after the caller has
    // returned. The failure switch and the window are checked when it runs, not when it is posted,
    // so a window removed in between is noticed.
    auto perform = [w, op, detail, apply]() -> Result<void> {
        Guard g(mutex());
        if (auto e = failure(op)) return platform::err(*e);
        SimWindow* sw = find(w);
        if (!sw) return platform::err(gone(w));
        apply(*sw);
        // Logged only after the change was applied: a failed request leaves no entry. The detail
        // is appended as it is, so it has to bring its own leading space.
        record(op + " " + w.label + detail);
        return {};
    };
    // Off the main thread the caller gets success straight away, while the window changes only
    // once the queue is pumped.
    if (!platform::is_main_thread()) {
        post([perform] { (void)perform(); });
        return {};
    }
    return perform();
}

// The caller must hold the lock. The first monitor in the list serves as the primary one, and its
// scale turns the spec's logical sizes and positions into physical pixels: a width of 800 at scale
// 1.5 becomes 1200.
SimWindow& create_window(platform::WindowSpec spec) {
    auto& m = model();
    SimWindow w;
    w.id = m.next_id++;
    w.hwnd = m.next_hwnd;
    m.next_hwnd += 0x10;
    w.visible = spec.visible;
    w.maximized = spec.maximized;
    w.focusable = spec.focusable;
    w.always_on_top = spec.always_on_top;
    w.resizable = spec.resizable;
    w.shadow = spec.shadow;
    MonitorGeometry primary = m.monitors.empty() ? default_monitor() : m.monitors.front();
    w.width = physical(spec.width, primary.scale);
    w.height = physical(spec.height, primary.scale);
    // Centering wins over an explicit position, and a position counts only if both coordinates are
    // given; otherwise the window goes to the corner of the work area.
    if (spec.center) {
        // The casts to signed matter when the window is larger than the work area: 2000 in 1920
        // gives an offset of -40, where unsigned arithmetic would wrap around.
        w.x = primary.work_x + (static_cast<std::int32_t>(primary.work_width) - static_cast<std::int32_t>(w.width)) / 2;
        w.y = primary.work_y + (static_cast<std::int32_t>(primary.work_height) - static_cast<std::int32_t>(w.height)) / 2;
    } else if (spec.x && spec.y) {
        w.x = static_cast<std::int32_t>(std::lround(*spec.x * primary.scale));
        w.y = static_cast<std::int32_t>(std::lround(*spec.y * primary.scale));
    } else {
        w.x = primary.work_x;
        w.y = primary.work_y;
    }
    // Copied first, because the next statement moves the spec, label included, into the window.
    std::string label = spec.label;
    w.spec = std::move(spec);
    // emplace would keep an existing entry, so the old window is erased first. Pointers to it
    // dangle from here, and handles with its id no longer resolve.
    m.windows.erase(label);
    return m.windows.emplace(label, std::move(w)).first->second;
}

}  // namespace

// The pointer outlives the lock taken here; it stays valid until that window is removed, replaced
// or reset. Callers such as window_event already hold the mutex, which works because it is
// recursive.
SimWindow* window(std::string_view label) {
    Guard g(mutex());
    auto it = model().windows.find(label);
    return it == model().windows.end() ? nullptr : &it->second;
}

SimWindow* window_by_hwnd(platform::Hwnd hwnd) {
    Guard g(mutex());
    for (auto& [label, w] : model().windows)
        if (w.hwnd == hwnd) return &w;
    return nullptr;
}

SimWindow& add_window(platform::WindowSpec spec) {
    Guard g(mutex());
    return create_window(std::move(spec));
}

// Drops the window directly: no event hook runs and nothing is logged, unlike a close request. An
// unknown label is ignored.
void remove_window(std::string_view label) {
    Guard g(mutex());
    if (auto it = model().windows.find(label); it != model().windows.end()) model().windows.erase(it);
}

// Windows keep their physical size and position; only later lookups of monitor and scale see the
// new list. With an empty list, new windows are placed as if the default monitor were there.
void set_monitors(std::vector<MonitorGeometry> monitors) {
    Guard g(mutex());
    model().monitors = std::move(monitors);
}

std::vector<MonitorGeometry> monitors() {
    Guard g(mutex());
    return model().monitors;
}

std::vector<SimEvent> events() {
    Guard g(mutex());
    return model().events;
}

void clear_events() {
    Guard g(mutex());
    model().events.clear();
}

// Null until run_app has stored a builder. The pointer refers into the model, so a reset or a
// later run_app invalidates what it points to.
const platform::Builder* builder() {
    Guard g(mutex());
    return model().builder ? &*model().builder : nullptr;
}

const platform::AppDescription* description() {
    Guard g(mutex());
    return model().description ? &*model().description : nullptr;
}

std::vector<int> exit_codes() {
    Guard g(mutex());
    return model().exit_codes;
}

int restarts() {
    Guard g(mutex());
    return model().restarts;
}

// Affects only later run_app calls; an application already started keeps running.
void set_other_instance_running(bool running) {
    Guard g(mutex());
    model().other_instance = running;
}

void second_launch(std::vector<std::string> argv, std::string cwd) {
    // The callback is copied under the lock and called after its release, so application code
    // never runs with this function's lock held.
    std::function<void(platform::AppHandle, std::vector<std::string>, std::string)> fn;
    {
        Guard g(mutex());
        record("second_launch");
        if (model().builder) fn = model().builder->on_second_instance;
    }
    if (!fn) return;
    auto deliver = [fn, argv = std::move(argv), cwd = std::move(cwd)] { fn(platform::AppHandle{}, argv, cwd); };
    // On the main thread the callback has finished when this returns; from another thread it waits
    // for the queue to be pumped.
    if (platform::is_main_thread())
        deliver();
    else
        post(deliver);
}

void window_event(std::string_view label, platform::WindowEventKind kind) {
    std::function<void(const Window&, platform::WindowEvent&)> hook;
    Window w;
    {
        Guard g(mutex());
        SimWindow* sw = window(label);
        if (!sw) return;
        w = Window{sw->id, sw->spec.label};
        if (model().builder) hook = model().builder->on_window_event;
    }
    // The event points to this local variable, so a hook has to decide before it returns and must
    // not keep the pointer.
    bool prevent = false;
    platform::WindowEvent ev{kind, &prevent};
    if (hook) hook(w, ev);
    // Only a close request has a consequence here; for other kinds the hook call is all that
    // happens.
    if (kind == platform::WindowEventKind::CloseRequested && !prevent) {
        Guard g(mutex());
        record("destroy " + w.label);
        // The hook ran unlocked and may have removed or replaced the window. Checking the id
        // spares a new window that took over the label.
        if (find(w)) model().windows.erase(w.label);
    }
}

std::string not_found_error(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

std::shared_ptr<const PageAnswer> invoke_async(std::string_view label, std::string name,
                                               nlohmann::json args, bool args_are_bytes) {
    // Shared by the responder and the caller, so an answer may arrive after this function has
    // returned. Code reading it while another thread may answer needs the simulator's lock.
    auto state = std::make_shared<PageAnswer>();
    std::function<bool(platform::CommandCall)> handler;
    Window w;
    {
        Guard g(mutex());
        if (SimWindow* sw = window(label)) w = Window{sw->id, sw->spec.label};
        else w = Window{0, std::string(label)};
        if (model().builder) handler = model().builder->on_command;
    }
    platform::Responder responder([state](bool ok, nlohmann::json value) {
        Guard g(mutex());
        // The counter goes on rising, so duplicates can be detected: after two answers it is 2
        // while the value is still the first one.
        if (state->times++ > 0) return;  // a second answer never reaches the page
        state->answered = true;
        state->ok = ok;
        state->value = std::move(value);
    });
    if (name.find('|') != std::string::npos) {
        // Built-in operations come with the capability's permission check.
        invoke_builtin(label, name, args, responder);
        return state;
    }
    // The name is copied because the rejection below still needs it, whereas the arguments are
    // moved. The handler runs without the lock taken above.
    platform::CommandCall call{name, std::move(args), args_are_bytes, w, responder};
    bool handled = handler && handler(std::move(call));
    // Covers both no handler at all and a handler that returned false to say the command is not
    // its own.
    if (!handled) responder.reject(not_found_error(name));
    return state;
}

// Returns a snapshot of what has been answered by now; an answer that comes later does not reach
// this copy. It is copied under the lock because a responder may be writing from another thread.
PageAnswer invoke(std::string_view label, std::string name, nlohmann::json args) {
    auto a = invoke_async(label, std::move(name), std::move(args));
    Guard g(mutex());
    return *a;
}

}  // namespace zelvon::sim

namespace zelvon::platform {

using sim::Guard;
using sim::model;


// Starts the simulated application and returns once setup is done instead of staying in an event
// loop; posted work runs when the queue is pumped.
Result<void> run_app(Builder builder, AppDescription description) {
    std::function<Result<void>(AppHandle)> setup;
    {
        Guard g(sim::mutex());
        if (auto e = sim::failure("run_app")) return err(*e);
        auto& m = model();
        sim::record("run_app " + description.identifier);
        // A second instance ends with exit code 0 and reports success, but stores no builder,
        // creates no windows and never calls setup.
        if (m.other_instance) {
            sim::record("second_instance_exit");
            m.exit_codes.push_back(0);
            return {};
        }
        m.builder = std::move(builder);
        m.description = std::move(description);
        // Windows exist before setup runs, so setup can already find them with get_window. Specs
        // with create off remain only in the description.
        for (const auto& spec : m.description->windows)
            if (spec.create) sim::create_window(spec);
        setup = m.builder->on_setup;
    }
    if (setup) {
        // Called outside the lock. If setup fails, its error is returned, but the builder and the
        // windows created above stay in the model.
        auto r = setup(AppHandle{});
        if (!r) return err(r.error());
    }
    return {};
}

// The handle records the current id, so it stops working once the window is removed or replaced,
// even if the label is used again.
std::optional<Window> get_window(AppHandle, std::string_view label) {
    Guard g(sim::mutex());
    sim::SimWindow* w = sim::window(label);
    if (!w) return std::nullopt;
    return Window{w->id, w->spec.label};
}

Result<std::uint64_t> native_handle(const Window& w) {
    return sim::query<std::uint64_t>(w, "native_handle", [](sim::SimWindow& s) { return s.hwnd; });
}
Result<bool> is_visible(const Window& w) {
    return sim::query<bool>(w, "is_visible", [](sim::SimWindow& s) { return s.visible; });
}
Result<bool> is_minimized(const Window& w) {
    return sim::query<bool>(w, "is_minimized", [](sim::SimWindow& s) { return s.minimized; });
}
Result<bool> is_maximized(const Window& w) {
    return sim::query<bool>(w, "is_maximized", [](sim::SimWindow& s) { return s.maximized; });
}
Result<double> scale_factor(const Window& w) {
    return sim::query<double>(w, "scale_factor", [](sim::SimWindow& s) { return sim::scale_of(s); });
}
Result<PhysicalSize> inner_size(const Window& w) {
    return sim::query<PhysicalSize>(w, "inner_size", [](sim::SimWindow& s) { return PhysicalSize{s.width, s.height}; });
}
Result<PhysicalPosition> outer_position(const Window& w) {
    return sim::query<PhysicalPosition>(w, "outer_position", [](sim::SimWindow& s) { return PhysicalPosition{s.x, s.y}; });
}
Result<std::optional<MonitorGeometry>> current_monitor(const Window& w) {
    return sim::query<std::optional<MonitorGeometry>>(w, "current_monitor",
                                                      [](sim::SimWindow& s) { return sim::monitor_of(s); });
}
// The window only has to exist; its position plays no part. Right and bottom edges are excluded,
// so x 1920 belongs to a monitor starting there, not to the one ending there. A point outside all
// monitors is a success with an empty value.
Result<std::optional<MonitorGeometry>> monitor_from_point(const Window& w, double x, double y) {
    return sim::query<std::optional<MonitorGeometry>>(w, "monitor_from_point", [x, y](sim::SimWindow&) {
        std::optional<MonitorGeometry> hit;
        for (const auto& m : model().monitors)
            if (x >= m.x && x < m.x + double(m.width) && y >= m.y && y < m.y + double(m.height)) {
                hit = m;
                break;
            }
        return hit;
    });
}
Result<std::vector<MonitorGeometry>> available_monitors(const Window& w) {
    return sim::query<std::vector<MonitorGeometry>>(w, "available_monitors",
                                                    [](sim::SimWindow&) { return model().monitors; });
}

namespace {
// The leading space separates the value from the label in the log, as in "set_shadow main true".
std::string flag(bool b) { return b ? " true" : " false"; }
// Run before setting focus, so that at most one window is left focused. Windows are told apart by
// address.
void unfocus_others(const sim::SimWindow& keep) {
    for (auto& [label, o] : model().windows)
        if (&o != &keep) o.focused = false;
}
}  // namespace

Result<void> show(const Window& w) {
    return sim::request(w, "show", "", [](sim::SimWindow& s) { s.visible = true; });
}
// Hiding gives up the focus, but no other window receives it, and showing again does not bring it
// back.
Result<void> hide(const Window& w) {
    return sim::request(w, "hide", "", [](sim::SimWindow& s) {
        s.visible = false;
        s.focused = false;
    });
}
Result<void> minimize(const Window& w) {
    return sim::request(w, "minimize", "", [](sim::SimWindow& s) {
        s.minimized = true;
        s.focused = false;
    });
}
Result<void> unminimize(const Window& w) {
    return sim::request(w, "unminimize", "", [](sim::SimWindow& s) { s.minimized = false; });
}
// Only the flag changes; the stored size and position remain as they were.
Result<void> maximize(const Window& w) {
    return sim::request(w, "maximize", "", [](sim::SimWindow& s) { s.maximized = true; });
}
Result<void> unmaximize(const Window& w) {
    return sim::request(w, "unmaximize", "", [](sim::SimWindow& s) { s.maximized = false; });
}
Result<void> set_focus(const Window& w) {
    return sim::request(w, "set_focus", "", [](sim::SimWindow& s) {
        unfocus_others(s);
        s.focused = true;
    });
}
Result<void> center(const Window& w) {
    return sim::request(w, "center", "", [](sim::SimWindow& s) {
        // Uses the monitor the window is on now, whereas creation centers on the first one.
        // Without monitors the window stays put, and the request still succeeds and is logged.
        if (auto m = sim::monitor_of(s)) {
            s.x = m->work_x + (static_cast<std::int32_t>(m->work_width) - static_cast<std::int32_t>(s.width)) / 2;
            s.y = m->work_y + (static_cast<std::int32_t>(m->work_height) - static_cast<std::int32_t>(s.height)) / 2;
        }
    });
}
Result<void> set_size_logical(const Window& w, double width, double height) {
    return sim::request(w, "set_size_logical", " " + sim::num(width) + " " + sim::num(height),
                        [width, height](sim::SimWindow& s) {
                            // Read when the request runs and before the size changes, so the
                            // monitor under the old rectangle decides. At scale 1.5, 480 by 600.5
                            // becomes 720 by 901, while the log keeps the logical numbers.
                            double scale = sim::scale_of(s);
                            s.width = sim::physical(width, scale);
                            s.height = sim::physical(height, scale);
                        });
}
Result<void> set_always_on_top(const Window& w, bool on) {
    return sim::request(w, "set_always_on_top", flag(on), [on](sim::SimWindow& s) { s.always_on_top = on; });
}
Result<void> set_resizable(const Window& w, bool on) {
    return sim::request(w, "set_resizable", flag(on), [on](sim::SimWindow& s) { s.resizable = on; });
}
Result<void> set_shadow(const Window& w, bool on) {
    return sim::request(w, "set_shadow", flag(on), [on](sim::SimWindow& s) { s.shadow = on; });
}
Result<void> set_focusable(const Window& w, bool on) {
    return sim::request(w, "set_focusable", flag(on), [on](sim::SimWindow& s) {
        s.focusable = on;
        if (!on) s.focused = false;
    });
}
Result<void> set_ignore_cursor_events(const Window& w, bool ignore) {
    return sim::request(w, "set_ignore_cursor_events", flag(ignore),
                        [ignore](sim::SimWindow& s) { s.ignore_cursor = ignore; });
}
Result<void> request_close(const Window& w) {
    // The empty action still gives the failure switch, the window check and the log entry. On the
    // main thread an error here means no close event is posted.
    auto r = sim::request(w, "request_close", "", [](sim::SimWindow&) {});
    if (!r) return r;
    // As on a real desktop the close-requested event comes later, from the event
    // loop, outside the desktop's lock: the caller has finished before the hook runs.
    sim::post([label = w.label] { sim::window_event(label, WindowEventKind::CloseRequested); });
    return {};
}
Result<void> start_dragging(const Window& w) {
    return sim::request(w, "start_dragging", "", [](sim::SimWindow&) {});
}
Result<void> reload(const Window& w) {
    return sim::request(w, "reload", "", [](sim::SimWindow& s) { ++s.reloads; });
}
// Keeps only whether a usable picture was given: the pixels must be present and the size above
// zero.
Result<void> set_icon(const Window& w, const Icon& icon) {
    return sim::request(w, "set_icon", "", [icon](sim::SimWindow& s) { s.has_icon = icon.rgba != nullptr && icon.size > 0; });
}

std::optional<Icon> default_window_icon(AppHandle) {
    // Nothing is answered before run_app has stored a description; after that the answer is the
    // description's own icon, which may itself be absent.
    Guard g(sim::mutex());
    if (!model().description) return std::nullopt;
    return model().description->default_window_icon;
}

// Addressed by native handle and carried out at once on the calling thread, never posted. Errors
// are numeric codes, 1400 for an unknown handle; a failure changes and logs nothing.
OsResult<void> set_window_attribute(std::uint64_t hwnd, std::uint32_t attribute, std::uint32_t value) {
    Guard g(sim::mutex());
    if (auto code = sim::failure_code("set_window_attribute")) return Err<std::uint32_t>{*code};
    sim::SimWindow* s = sim::window_by_hwnd(hwnd);
    if (!s) return Err<std::uint32_t>{1400};
    s->attributes[attribute] = value;
    sim::record("set_window_attribute " + s->spec.label + " " + std::to_string(attribute) + " " +
                std::to_string(value));
    return {};
}

Result<void> emit_all(AppHandle, std::string_view event, std::string_view payload_json) {
    Guard g(sim::mutex());
    if (auto e = sim::failure("emit_all")) return err(*e);
    sim::record("emit_all " + std::string(event) + " " + std::string(payload_json));
    // The label "*" marks a broadcast and tells it apart from emit_to in the event list. The
    // payload is stored as text and not parsed.
    model().events.push_back({"*", std::string(event), std::string(payload_json)});
    return {};
}

// The label is not looked up: an event for a window that does not exist succeeds and is recorded
// all the same.
Result<void> emit_to(AppHandle, std::string_view label, std::string_view event, std::string_view payload_json) {
    Guard g(sim::mutex());
    if (auto e = sim::failure("emit_to")) return err(*e);
    sim::record("emit_to " + std::string(label) + " " + std::string(event) + " " + std::string(payload_json));
    model().events.push_back({std::string(label), std::string(event), std::string(payload_json)});
    return {};
}

Result<void> run_on_main(AppHandle, std::function<void()> fn) {
    {
        // The inner block ends before the closure runs, so the closure is not called under this
        // lock. With the failure switch on, it is neither run nor posted.
        Guard g(sim::mutex());
        if (auto e = sim::failure("run_on_main")) return err(*e);
    }
    if (is_main_thread())
        fn();
    else
        sim::post(std::move(fn));
    return {};
}

// Only notes the request and returns, so code after the call goes on running; repeated calls keep
// their codes in order.
void exit_app(AppHandle, int code) {
    Guard g(sim::mutex());
    sim::record("exit " + std::to_string(code));
    model().exit_codes.push_back(code);
}

void restart_app(AppHandle) {
    Guard g(sim::mutex());
    sim::record("restart");
    ++model().restarts;
}

}  // namespace zelvon::platform

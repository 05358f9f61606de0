// The desktop backend driven by hand: three windows, a page that carries the page
// bridge's traffic, the default shortcut, a docked empty pill, a tray with quit.
// The desktop test checks the backend through it, apart from the shell.
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/keystrokes.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/shortcut.hpp"
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/tray.hpp"
#include "zelvon/platform/webview.hpp"

using namespace zelvon::platform;

namespace {

// The heading shows the window's label, or "browser" when the page is opened without the bridge;
// in that case no event handler is set either. The paragraph below it shows the name and payload
// of the latest event.
const char* kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>Zelvon</title>
<style>body{font:14px sans-serif;background:#f4f1ea;margin:0;padding:16px}</style></head>
<body><h1 id="who">Zelvon</h1><p id="last">no event yet</p>
<script>
const ipc = window.__ZELVON_IPC__;
document.getElementById('who').textContent = 'Zelvon: ' + (ipc ? ipc.label : 'browser');
if (ipc) ipc.onEvent = (name, payload) => {
  document.getElementById('last').textContent = name + ' ' + JSON.stringify(payload);
};
</script></body></html>)HTML";

constexpr const char* kShortcut = "CommandOrControl+Shift+D";

// The settings the three windows share. They start hidden and undecorated; main then changes what
// differs for each before handing them to run_app.
WindowSpec window_spec(std::string label, double w, double h) {
    WindowSpec s;
    s.label = std::move(label);
    s.url = "index.html";
    s.width = w;
    s.height = h;
    s.visible = false;
    s.decorations = false;
    s.title = "Zelvon AI";
    return s;
}

// Places the pill centred at the bottom of its monitor's work area and gives it an empty region,
// so that nothing of it can be seen. Does nothing when the window, its handle, its monitor or its
// size cannot be had.
void dock_pill(AppHandle app) {
    auto w = get_window(app, "main");
    if (!w) return;
    auto hwnd = native_handle(*w);
    auto mon = current_monitor(*w);
    auto size = inner_size(*w);
    // The monitor is tested twice because the query may succeed and still find none.
    if (!hwnd || !mon || !mon.value() || !size) return;
    const auto& m = *mon.value();
    auto x = m.work_x + static_cast<std::int32_t>((m.work_width - size->width) / 2);
    // The 12 keeps a gap below the pill. With a work area of 1920 by 1040 at 0,0 and a pill of 360
    // by 96, x is 780 and y is 1040 - 96 - 12 = 932.
    auto y = m.work_y + static_cast<std::int32_t>(m.work_height - size->height) - 12;
    (void)set_window_pos(*hwnd, x, y, static_cast<std::int32_t>(size->width),
                         static_cast<std::int32_t>(size->height), SWP_NOZORDER | SWP_NOACTIVATE);
    Region empty = create_rect_region(0, 0, 0, 0);
    // An accepted region passes to the window and must not be deleted here; only a refused one is
    // still ours to free.
    if (!set_window_region(*hwnd, empty, true)) delete_region(empty);
}

void open_dashboard(AppHandle app) {
    if (auto w = get_window(app, "dashboard")) {
        (void)show(*w);
        (void)unminimize(*w);
        (void)set_focus(*w);
    }
}

// Answers whether the name is known, not whether the command succeeded. The outcome goes through
// the responder, which for "auto_paste" happens after this function has returned.
bool command(CommandCall call) {
    if (call.name == "get_pill_dock_state") {
        call.responder.resolve(nlohmann::json::array({false, "bottom-center"}));
    } else if (call.name == "capture_foreground_target") {
        Hwnd h = get_foreground_window();
        // No foreground window gives a handle of 0, which the page receives as null.
        call.responder.resolve(h ? nlohmann::json(h) : nlohmann::json(nullptr));
    } else if (call.name == "open_dashboard") {
        open_dashboard(AppHandle{});
        call.responder.resolve(nullptr);
    } else if (call.name == "auto_paste") {
        std::optional<Hwnd> target;
        // Anything but an unsigned number leaves the target empty, and the task below then rejects
        // the call instead of typing into whatever window is in front.
        if (call.args.contains("expectedTarget") && call.args["expectedTarget"].is_number_unsigned())
            target = call.args["expectedTarget"].get<Hwnd>();
        // The wait and the keystrokes run in a blocking task so the handler can return at once.
        // The responder is captured by value because it must outlive this call.
        spawn_blocking([target, responder = call.responder] {
            sleep_for(std::chrono::milliseconds(60));
            // Checked after the wait, right before typing: if the user has switched windows
            // meanwhile, the keys would land in the wrong one.
            if (!target || get_foreground_window() != *target)
                return responder.reject("Target aplikasi berubah; teks hanya disalin ke clipboard.");
            auto sim = KeystrokeSimulator::create();
            if (!sim) return responder.reject(sim.error());
            // All three keystrokes are sent before any result is looked at. Returning early after
            // a failed second one would leave Control held down for the whole desktop.
            auto a = sim->key(Key::vk(VK_CONTROL), KeyDirection::Press);
            auto b = sim->key(Key::vk(0x56), KeyDirection::Click);
            auto c = sim->key(Key::vk(VK_CONTROL), KeyDirection::Release);
            if (!a) return responder.reject(a.error());
            if (!b) return responder.reject(b.error());
            if (!c) return responder.reject(c.error());
            responder.resolve(nullptr);
        });
    } else {
        return false;
    }
    return true;
}

// ---- checks of the backend that the desktop test asks for (ZELVON_HARNESS_CHECKS) ----
// Each prints "check NAME ok" or "check NAME failed: why".

void report(const char* name, const std::string& failure) {
    // An empty failure text means the check passed.
    if (failure.empty()) std::printf("check %s ok\n", name);
    else std::printf("check %s failed: %s\n", name, failure.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a waiting reader would not see
    // the line until much later.
    std::fflush(stdout);
}

std::vector<KeySym> whole_keymap(Display* d) {
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    // One row of "per" keysyms for each keycode, laid end to end: keycodes 8 to 255 with 7 each
    // give 248 * 7 = 1736 entries. Two copies compare equal only when no key has changed.
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    std::vector<KeySym> out(map, map + (hi - lo + 1) * per);
    XFree(map);
    return out;
}

bool borrowed_noted(Display* d) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads the note on the root window without deleting it. A missing property, or one of another
    // type, gives zero items and so counts as not noted.
    XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_ZELVON_BORROWED_KEYCODES", False), 0, 64, False,
                       XA_INTEGER, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    return n > 0;
}

// A character no key of the layout types borrows a keycode only while its key is down.
void check_borrowed_key() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return report("borrowed-key", "no display");
    std::string failure;
    // The state that must be found again after the click and after the release.
    const auto before = whole_keymap(d);
    // A layout with its own euro key would need no borrowed keycode, so the check would prove
    // nothing there and is reported as failed.
    if (XKeysymToKeycode(d, XK_EuroSign) != 0) failure = "the layout already types the euro sign";
    if (failure.empty()) {
        auto sim = KeystrokeSimulator::create();
        if (!sim) {
            failure = sim.error();
        } else {
            if (auto r = sim->key(Key::unicode(U'\u20AC'), KeyDirection::Click); !r) failure = "click: " + r.error();
            else if (whole_keymap(d) != before) failure = "the keymap is still changed after the click";
            else if (borrowed_noted(d)) failure = "the borrowed keycode is still noted after the click";
            if (failure.empty()) {
                (void)sim->key(Key::unicode(U'\u20AC'), KeyDirection::Press);
                // Read from the server: this connection's own copy of the keymap is not renewed.
                if (whole_keymap(d) == before || !borrowed_noted(d))
                    failure = "a held key has no keycode, or it is not noted";
                (void)sim->key(Key::unicode(U'\u20AC'), KeyDirection::Release);
                // The release above is sent even if the held key failed its test, so that the key
                // does not stay down. What it leaves behind is judged only if nothing has failed
                // before.
                if (failure.empty() && (whole_keymap(d) != before || borrowed_noted(d)))
                    failure = "the keymap is not given back after the release";
            }
        }
    }
    XCloseDisplay(d);
    report("borrowed-key", failure);
}

// The start of a copy gives back what a copy that died left borrowed.
void check_nothing_borrowed() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return report("nothing-borrowed", "no display");
    std::string failure;
    // The connection was opened just now, so this lookup works on a keymap fetched from the server
    // after the start of the program.
    if (XKeysymToKeycode(d, XK_EuroSign) != 0) failure = "a keycode still types the euro sign";
    else if (borrowed_noted(d)) failure = "a borrowed keycode is still noted";
    XCloseDisplay(d);
    report("nothing-borrowed", failure);
}

// The checked move reads the X server's rectangle: a window that somebody else (a window
// manager) moved is seen where it is, not where GTK last put it.
void check_server_geometry(AppHandle app) {
    (void)run_on_main(app, [app] {
        auto w = get_window(app, "dashboard");
        // A missing window is turned into an error result, so the one test below covers both a
        // missing window and a missing handle.
        auto hwnd = w ? native_handle(*w) : Result<std::uint64_t>(err("no dashboard"));
        if (!hwnd) return report("server-geometry", "no dashboard window");
        (void)set_window_pos(*hwnd, 200, 150, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
        // Moved by another client; the window manager passes the request on, so the move is
        // waited for on that client's connection.
        Display* other = XOpenDisplay(nullptr);
        // Differs from 200,150 on both axes, so a position remembered from set_window_pos cannot
        // pass for the new one.
        XMoveWindow(other, static_cast<::Window>(*hwnd), 237, 161);
        // Waits about 2 seconds at most, 200 rounds of 10 ms. Running out of time is not reported
        // here; the comparison below decides.
        for (int i = 0; i < 200; ++i) {
            XSync(other, False);
            XWindowAttributes a{};
            XGetWindowAttributes(other, static_cast<::Window>(*hwnd), &a);
            if (a.x == 237 && a.y == 161) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XCloseDisplay(other);
        // Still inside this one task: GTK has not heard of the move.
        auto rect = get_window_rect(*hwnd);
        std::string failure;
        if (!rect) failure = "no rectangle";
        else if (rect->left != 237 || rect->top != 161)
            failure = "read " + std::to_string(rect->left) + "," + std::to_string(rect->top) + ", the server has 237,161";
        report("server-geometry", failure);
    });
}

// An Escape that goes down and up between two reads of a polling thread is still seen.
void check_escape_latch() {
    std::atomic<bool> seen{false}, done{false};
    std::thread reader([&] {
        // 150 rounds of 40 ms let the reader run for about 6 seconds, well beyond the 400 ms head
        // start and the three presses 500 ms apart. It stops early once a press is seen.
        for (int i = 0; i < 150 && !seen; ++i) {
            if (key_down(VK_ESCAPE)) seen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        done = true;
    });
    Display* d = XOpenDisplay(nullptr);
    KeyCode esc = XKeysymToKeycode(d, XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the reader watches raw input by now
    for (int i = 0; i < 3 && !seen; ++i) {
        // Down and up are sent back to back, far closer together than the reader's 40 ms, so the
        // key is normally up again by the next read.
        XTestFakeKeyEvent(d, esc, True, CurrentTime);
        XTestFakeKeyEvent(d, esc, False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    reader.join();
    XCloseDisplay(d);
    report("escape-latch", seen ? "" : "three brief presses of Escape went unseen");
}

std::string sink_mute() {
    std::string out;
    // LC_ALL=C fixes the wording that check_mute_restores compares with. Error output is merged
    // in, so when pactl fails its message ends up in the failure text.
    if (FILE* p = popen("LC_ALL=C pactl get-sink-mute faults_out 2>&1", "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// With the sound server's null sink "faults_out" as the default: a press mutes it and the next
// gives back what it was, muted or not, also when the default output changed in between.
void check_mute_restores() {
    std::string failure;
    // Answers false with the reason left in failure. Each press creates its own simulator, so what
    // the first press remembers must outlast that object for the second to give it back.
    auto press = [&] {
        auto sim = KeystrokeSimulator::create();
        if (!sim) return failure = sim.error(), false;
        if (auto r = sim->key(Key::vk(VK_VOLUME_MUTE), KeyDirection::Click); !r) return failure = r.error(), false;
        return true;
    };
    struct Case {
        const char* before;
        const char* pressed;
        const char* after;
    };
    // The second case starts muted and expects "Mute: yes" after both presses. A plain toggle
    // would pass the first case but fail here, because its first press would unmute the sink.
    for (Case c : {Case{"0", "Mute: yes", "Mute: no"}, Case{"1", "Mute: yes", "Mute: yes"}}) {
        if (!failure.empty()) break;
        (void)!std::system((std::string("pactl set-sink-mute faults_out ") + c.before).c_str());
        // A failed press has already set the reason, so leaving the loop is enough for the report
        // below.
        if (!press()) break;
        if (sink_mute() != c.pressed) failure = std::string("muted from ") + c.before + ": " + sink_mute();
        else if (!press()) break;
        else if (sink_mute() != c.after) failure = std::string("given back from ") + c.before + ": " + sink_mute();
    }
    report("mute-restores", failure);
}

// Here the error is the expected outcome: a press that succeeds fails the check, and so does an
// error that does not begin with the given text.
void check_mute_without_server() {
    auto sim = KeystrokeSimulator::create();
    std::string failure;
    if (!sim) failure = sim.error();
    else if (auto r = sim->key(Key::vk(VK_VOLUME_MUTE), KeyDirection::Click); r) failure = "the press answered success";
    else if (r.error().rfind("simulating input failed: (", 0) != 0) failure = "answered " + r.error();
    report("mute-without-server", failure);
}

// Picks a group of checks by the variable's value: the two sound names, "hold-key", or the desktop
// checks for any other value. The variable must be set, which setup tests before calling. The work
// goes to detached threads so that setup can return.
void run_checks(AppHandle app) {
    std::string which = std::getenv("ZELVON_HARNESS_CHECKS");
    if (which == "sound" || which == "sound-without-server") {
        std::thread([which] {
            if (which == "sound") check_mute_restores();
            else check_mute_without_server();
            std::printf("checks done\n");
            std::fflush(stdout);
        }).detach();
        return;
    }
    if (which == "hold-key") {
        // Holds a borrowed keycode until the test kills this process.
        std::thread([] {
            auto sim = KeystrokeSimulator::create();
            if (sim && sim->key(Key::unicode(U'\u20AC'), KeyDirection::Press)) {
                std::printf("holding a borrowed key\n");
                std::fflush(stdout);
                // Never left, so the simulator stays alive and no release is sent. The line
                // printed before it tells the test that the key is now held.
                for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            std::printf("could not hold a borrowed key\n");
            std::fflush(stdout);
        }).detach();
        return;
    }
    std::thread([app] {
        // Must come first: it looks at what an earlier process left behind, and check_borrowed_key
        // borrows and returns a keycode itself.
        check_nothing_borrowed();
        check_server_geometry(app);
        check_borrowed_key();
        check_escape_latch();
        std::printf("checks done\n");
        std::fflush(stdout);
    }).detach();
}

}  // namespace

// The builder collects the handlers and the setup step, the description holds the windows, the
// page and the permissions. Nothing of it runs until run_app receives both.
int main() {
    Builder b;
    b.single_instance([](AppHandle app, std::vector<std::string>, std::string) { open_dashboard(app); })
        .global_shortcut([](AppHandle app, const ShortcutValue&, ShortcutState state) {
            nlohmann::json p{{"shortcut", kShortcut}, {"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}};
            (void)emit_all(app, "zelvon://shortcut", p.dump());
        })
        .clipboard()
        .process()
        .window_event([](const zelvon::platform::Window& w, WindowEvent& ev) {
            // A close request only hides the window, so the tray entry or a second start can show
            // the dashboard again.
            if (ev.kind != WindowEventKind::CloseRequested) return;
            *ev.prevent_close = true;
            (void)hide(w);
        })
        .command_handler(command)
        .setup([](AppHandle app) -> Result<void> {
            auto v = parse_shortcut(kShortcut);
            // A shortcut that cannot be parsed ends the setup with an error, while one that cannot
            // be registered is only logged and the application goes on.
            if (!v) return err(v.error());
            if (auto r = register_shortcut(app, *v); !r)
                log_line("Shortcut bawaan " + std::string(kShortcut) + " belum dapat didaftarkan: " + r.error());
            dock_pill(app);
            for (const char* label : {"main", "dashboard", "scratchpad"}) {
                auto w = get_window(app, label);
                if (!w) continue;
                (void)on_process_failed(*w, [w = *w, label](ProcessFailedKind kind) {
                    log_line(std::string("renderer for ") + label + " failed (" +
                             std::to_string(static_cast<int>(kind)) + "); reloading");
                    // Only failures of the page's own renderer lead to a reload; other kinds are
                    // just logged.
                    if (kind == ProcessFailedKind::RenderProcessExited ||
                        kind == ProcessFailedKind::RenderProcessUnresponsive)
                        (void)reload(w);
                });
            }
            if (auto w = get_window(app, "main")) (void)set_ignore_cursor_events(*w, true);
            // ZELVON_HARNESS_SHOW_PILL: the pill shown from the start, its whole window visible.
            if (std::getenv("ZELVON_HARNESS_SHOW_PILL"))
                if (auto w = get_window(app, "main")) {
                    if (auto hwnd = native_handle(*w)) (void)set_window_region(*hwnd, 0, true);
                    (void)show(*w);
                }
            TraySpec tray;
            tray.menu = {{"toggle_dash", "Buka Dashboard Utama", true},
                         {"toggle_pill", "Tampilkan / Sembunyikan Pill", true},
                         {"quit", "Keluar dari Zelvon AI", true}};
            tray.tooltip = "Zelvon AI - Just zelvon, we type";
            // Started once the pill is docked and the failure handlers are in place, since the
            // desktop checks use the windows.
            if (std::getenv("ZELVON_HARNESS_CHECKS")) run_checks(app);
            tray.on_menu = [](AppHandle a, const std::string& id) {
                if (id == "quit") exit_app(a, 0);
                if (id == "toggle_dash") open_dashboard(a);
            };
            // The result of the tray is the result of the setup, so a tray that cannot be built
            // makes the setup fail.
            return build_tray(app, std::move(tray));
        });

    AppDescription d;
    d.identifier = "ai.zelvon.desktop-harness";
    d.product_name = "Zelvon AI";
    d.version = "0.0.0-harness";
    // The pill floats above other windows, stays out of the taskbar and takes no focus, so showing
    // it leaves the keyboard with the window in use.
    auto pill = window_spec("main", 360, 96);
    pill.transparent = true;
    pill.always_on_top = true;
    pill.skip_taskbar = true;
    pill.focusable = false;
    pill.focus = false;
    pill.resizable = false;
    pill.maximizable = false;
    pill.shadow = false;
    auto dash = window_spec("dashboard", 1120, 740);
    dash.center = true;
    auto pad = window_spec("scratchpad", 900, 640);
    pad.center = true;
    d.windows = {pill, dash, pad};
    // Answers the same page with status 200 for every path, so no request ends in a missing file.
    d.serve = [](std::string_view path) {
        ServedAsset a;
        a.status = 200;
        a.content_type = "text/html";
        // The page carries its script and style inline; with 'self' alone the web view would block
        // both.
        a.headers = {{"Content-Security-Policy", "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'"}};
        a.body = kPage;
        (void)path;
        return a;
    };
    // Both the origin and the operation must match. The prefix admits the window queries, such as
    // "window|is_visible", while "window|show" is refused.
    d.permit = [](std::string_view op, std::string_view, std::string_view origin, std::string_view) {
        return origin == "zelvon://localhost" &&
               (op == "app|version" || op == "clipboard|write_text" || op.starts_with("window|is_") ||
                op == "event|listen" || op == "process|restart");
    };
    auto r = run_app(std::move(b), std::move(d));
    if (!r) {
        std::fprintf(stderr, "the application failed while running: %s\n", r.error().c_str());
        return 101;
    }
    return 0;
}

// The application's lifetime on GTK: the builder, run, windows by label, events to
// pages, the event-loop thread, exit and restart.
#include "platform/linux/linux_app.hpp"
#include "platform/linux/keymap.hpp"
#include "platform/linux/private_paths.hpp"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {
namespace {

// The process's first thread runs static initialisation; it is the one that runs GTK.
const std::thread::id g_main_thread = std::this_thread::get_id();
// Stays null until run_app has opened the display and set it, so code that can run earlier tests
// it first. It then points at a static object that lives until the process ends.
LinuxApp* g_app = nullptr;
GMainLoop* g_loop = nullptr;
// Remembers an exit asked for before the main loop runs, for instance from on_setup; run_app reads
// it and skips the loop.
bool g_quit_requested = false;
// Ids only count up and are not reused, so a Window handle kept after its window closed matches
// nothing instead of naming a newer window.
std::uint64_t g_next_window_id = 1;

// The kernel gives the arguments as one block, each ended by a zero byte, so the split keeps empty
// arguments: "a", zero, zero, "b", zero gives "a", "" and "b". An unreadable file gives an empty
// list.
std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    std::string cur;
    for (char c : all) {
        if (c == '\0') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Keeps a last argument that has no zero byte after it.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The program's handler may refuse the close by setting prevent. Both outcomes return TRUE, which
// stops GTK's default handler from destroying the window: either it stays, or it has been
// destroyed here already.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<LinuxWindow*>(data);
    bool prevent = false;
    if (g_app && g_app->builder.on_window_event) {
        platform::WindowEvent ev{platform::WindowEventKind::CloseRequested, &prevent};
        g_app->builder.on_window_event(platform::Window{w->id, w->spec.label}, ev);
    }
    if (prevent) return TRUE;
    // The close goes ahead: the window is destroyed and forgotten.
    std::erase_if(g_app->windows, [w](const auto& p) {
        // The widget is destroyed inside the predicate, while the LinuxWindow that its signal
        // handlers point to is still alive; erasing the entry then frees it. Afterwards w dangles
        // and must not be touched.
        if (p.get() != w) return false;
        forget_snapshot(p->id);
        gtk_widget_destroy(p->gtk);
        return true;
    });
    return TRUE;
}

// The event carries a null prevent pointer, because a change that has already happened cannot be
// refused; only CloseRequested passes one.
void report_other_event(LinuxWindow* w) {
    if (!g_app || !g_app->builder.on_window_event) return;
    platform::WindowEvent ev{platform::WindowEventKind::Other, nullptr};
    g_app->builder.on_window_event(platform::Window{w->id, w->spec.label}, ev);
}

// The snapshot is refreshed before the event is reported, so that a handler reading it finds the
// new geometry. FALSE lets GTK go on with its own handling of the event.
gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    refresh_snapshot(*static_cast<LinuxWindow*>(data));
    report_other_event(static_cast<LinuxWindow*>(data));
    return FALSE;
}

// Serves state changes as well as mapping and unmapping; unlike on_configure it reports nothing to
// the program's handler.
gboolean on_state_change(GtkWidget*, GdkEvent*, gpointer data) {
    refresh_snapshot(*static_cast<LinuxWindow*>(data));
    return FALSE;
}

// The order matters: the visual and hints are set before the window is realized, the web view is
// attached before that too, and the window joins the list before it is shown.
void create_window(LinuxApp& a, const platform::WindowSpec& spec) {
    auto w = std::make_unique<LinuxWindow>();
    w->spec = spec;
    w->id = g_next_window_id++;
    w->shadow = spec.shadow;
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->gtk = win;
    GtkWindow* gw = GTK_WINDOW(win);
    gtk_window_set_title(gw, spec.title.c_str());
    gtk_window_set_role(gw, spec.label.c_str());
    gtk_window_set_decorated(gw, spec.decorations);
    // Kept as a field, which is what the is_resizable query in bridge.cpp answers from.
    w->resizable = spec.resizable;
    gtk_window_set_default_size(gw, static_cast<int>(spec.width), static_cast<int>(spec.height));
    // Its size limits come with its first size (place_window, below).
    gtk_window_set_skip_taskbar_hint(gw, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, spec.skip_taskbar);
    gtk_window_set_keep_above(gw, spec.always_on_top);
    gtk_window_set_accept_focus(gw, spec.focusable);
    gtk_window_set_focus_on_map(gw, spec.focusable && spec.focus);
    gtk_window_set_deletable(gw, spec.closable);
    if (is_overlay(spec)) make_overlay(gw);
    else if (!spec.maximizable && !spec.resizable) gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (spec.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(win);
        // A visual can only be chosen before the widget is realized. Without an RGBA visual the
        // window keeps the default one and has no real transparency.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
    }
    // A fixed place counts only when both coordinates are given; with just one of them, the centre
    // setting decides.
    if (spec.x && spec.y) {
        gtk_window_move(gw, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
    } else if (spec.center) {
        gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    }
    if (spec.maximized) gtk_window_maximize(gw);
    if (spec.fullscreen) gtk_window_fullscreen(gw);
    // The handlers get the bare LinuxWindow pointer. It stays good when the unique_ptr moves into
    // the list, since the object itself does not move.
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), w.get());
    g_signal_connect(win, "window-state-event", G_CALLBACK(on_state_change), w.get());
    g_signal_connect(win, "map-event", G_CALLBACK(on_state_change), w.get());
    g_signal_connect(win, "unmap-event", G_CALLBACK(on_state_change), w.get());

    attach_web_view(a, *w);
    // Realized now so that the window has its X handle, its shape can be set before
    // it is first mapped, and its position and size can be given while hidden.
    gtk_widget_realize(win);
    w->xid = GDK_WINDOW_XID(gtk_widget_get_window(win));
    map_view_of_hidden_window(*w);
    place_window(*w, spec.x && spec.y ? std::optional(std::pair{static_cast<int>(*spec.x), static_cast<int>(*spec.y)})
                                      : std::nullopt,
                 std::pair{static_cast<int>(spec.width), static_cast<int>(spec.height)});
    // An explicit position wins over centring. With a work area of 1920 by 1040 at 0,0 and a
    // window of 800 by 600, the place is 560,220. The size was already given above, so none is
    // passed.
    if (spec.center && !(spec.x && spec.y)) {
        // GTK centres only on map; a hidden window gets its place now.
        GdkMonitor* mon = gdk_display_get_primary_monitor(gdk_display_get_default());
        // A display may have no primary monitor; the first one stands in, and with none at all the
        // window is left where it is.
        if (!mon) mon = gdk_display_get_monitor(gdk_display_get_default(), 0);
        if (mon) {
            GdkRectangle wa;
            gdk_monitor_get_workarea(mon, &wa);
            place_window(*w, std::pair{wa.x + (wa.width - static_cast<int>(spec.width)) / 2,
                                       wa.y + (wa.height - static_cast<int>(spec.height)) / 2},
                         std::nullopt);
        }
    }
    // Taken before the move, which leaves w empty.
    LinuxWindow* raw = w.get();
    a.windows.push_back(std::move(w));
    // Shown only once it is in the list, so that callbacks set off by showing it can find it by
    // label, id or X handle.
    if (spec.visible) gtk_widget_show_all(raw->gtk);
    refresh_snapshot(*raw);
}

// Shared by the normal exit, a failed setup and a restart. The streams are flushed by hand because
// restart_app leaves through _Exit, which does not flush them.
void run_exit_cleanup() {
    release_process_resources();
    release_shortcuts();
    if (g_app) web_cleanup(*g_app);
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace

LinuxApp* app() { return g_app; }

void release_process_resources() {
    release_single_instance();
    release_tray_files();
    restore_borrowed_keys();
}

namespace {
// After a fresh start that followed an engine failure, the windows shown before are shown
// again where they were.
void resume_windows() {
    // The saved rectangle is in device pixels and GTK places windows in logical ones, hence the
    // division: at scale 2, x 301 becomes 150.5 and rounds to 151, and width 1600 becomes 800.
    // Unknown labels and empty sizes are passed over.
    for (const ResumedWindow& r : windows_to_resume()) {
        LinuxWindow* w = find_window(r.label);
        if (!w || r.width <= 0 || r.height <= 0) continue;
        const double s = window_scale(*w);
        place_window(*w, std::pair{static_cast<int>(std::lround(r.x / s)), static_cast<int>(std::lround(r.y / s))},
                     std::pair{static_cast<int>(std::lround(r.width / s)), static_cast<int>(std::lround(r.height / s))});
        gtk_widget_show_all(w->gtk);
        apply_region(*w);
        refresh_snapshot(*w);
    }
}
}  // namespace

// The result belongs to g_app->windows and is valid only until that window closes; code that waits
// or changes thread should keep the Window and look it up again.
LinuxWindow* find_window(const platform::Window& w) {
    if (!g_app) return nullptr;
    for (auto& p : g_app->windows)
        if (p->id == w.id) return p.get();
    return nullptr;
}
LinuxWindow* find_window(std::string_view label) {
    if (!g_app) return nullptr;
    for (auto& p : g_app->windows)
        if (p->spec.label == label) return p.get();
    return nullptr;
}
// Zero means no X window, so it must not match an entry whose handle is not set yet.
LinuxWindow* find_window_by_xid(std::uint64_t xid) {
    if (!g_app || xid == 0) return nullptr;
    for (auto& p : g_app->windows)
        if (p->xid == xid) return p.get();
    return nullptr;
}

// Counts posted work from before it is queued until after it has run, so work still executing
// counts as in flight too.
std::atomic<int> g_in_flight{0};

bool posts_in_flight() { return g_in_flight.load() > 0; }

// If the calling thread owns the default context, fn runs before this returns; otherwise it is
// queued. A caller must therefore hold no lock that fn takes. The boxed copy is deleted by the
// notify function once the callback is done.
void post_to_main(std::function<void()> fn) {
    ++g_in_flight;
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            (*static_cast<std::function<void()>*>(d))();
            --g_in_flight;
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

double window_scale(const LinuxWindow& w) { return gtk_widget_get_scale_factor(w.gtk); }

}  // namespace zelvon::linux_desktop

namespace zelvon::linux_desktop {
void flush_pages_then(std::function<void()> then);  // session_end.cpp
void install_session_end_signals();                 // session_end.cpp
}  // namespace zelvon::linux_desktop

namespace zelvon::platform {
using namespace zelvon::linux_desktop;

// Returns only when start-up fails. After a successful run the process ends in here with the
// stored exit code, so nothing after the call in the caller is reached.
Result<void> run_app(Builder builder, AppDescription description) {
    install_engine_guard();
    // The checking form reports a missing display as a failure, where gtk_init would end the
    // process.
    if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the X display (is DISPLAY set?)");
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
        return err("the desktop backend needs an X11 display");
    install_x_error_handler();
    // A copy that died while it had lent a keycode to a key leaves the keymap changed.
    restore_borrowed_keys();
    static LinuxApp the_app;
    g_app = &the_app;
    the_app.builder = std::move(builder);
    the_app.description = std::move(description);
    // Kept so that restart_app can start the new copy with the same arguments.
    the_app.argv = own_command_line();
    g_set_prgname(the_app.description.identifier.c_str());
    // The web engine and the libraries keep their sockets in the runtime folder too: one that
    // is not this user's alone, or none, is replaced by the program's own closed folder.
    if (auto rt = private_runtime_dir(the_app.description.identifier.empty() ? "zelvon" : the_app.description.identifier))
        g_setenv("XDG_RUNTIME_DIR", rt->c_str(), TRUE);
    g_set_application_name(the_app.description.product_name.c_str());

    // Optional features are switched on by name in the builder's list; a name that matches nothing
    // has no effect and raises no error.
    auto has = [&](std::string_view item) {
        for (auto& s : the_app.builder.added)
            if (s == item) return true;
        return false;
    };
    if (has("single_instance")) claim_single_instance(the_app);
    if (has("global_shortcut")) install_shortcut_filter();
    install_grab_focus_filter();

    if (auto r = create_web_context(the_app); !r) {
        release_process_resources();
        return err(r.error());
    }
    for (const auto& spec : the_app.description.windows)
        if (spec.create) create_window(the_app, spec);

    // Made before on_setup, so that exit_app called from there finds a loop that is not running
    // and only sets the quit flag.
    g_loop = g_main_loop_new(nullptr, FALSE);
    install_session_end_signals();
    watch_monitor_changes();
    refresh_snapshots();
    if (the_app.builder.on_setup) {
        auto r = the_app.builder.on_setup(AppHandle{});
        if (!r) {
            run_exit_cleanup();
            return err(r.error());
        }
    }
    // Runs after on_setup, so the remembered places override those given during setup.
    resume_windows();
    the_app.running = true;
    if (!g_quit_requested) g_main_loop_run(g_loop);
    the_app.running = false;
    run_exit_cleanup();
    std::exit(the_app.exit_code);
}

// The fast lookup is tried first; when it has no answer, the main thread searches the list. The
// result is a copy of id and label, never a pointer into the list.
std::optional<Window> get_window(AppHandle, std::string_view label) {
    if (auto fast = fast_window(label)) return *fast;
    return query_on_main([label = std::string(label)]() -> std::optional<Window> {
        if (LinuxWindow* w = find_window(label)) return Window{w->id, w->spec.label};
        return std::nullopt;
    });
}

std::optional<Icon> default_window_icon(AppHandle) {
    if (!g_app) return std::nullopt;
    return g_app->description.default_window_icon;
}

// The text is copied into the request because the views belong to the caller. With no windows open
// this still succeeds.
Result<void> emit_all(AppHandle, std::string_view event, std::string_view payload_json) {
    return request_on_main([e = std::string(event), p = std::string(payload_json)]() -> Result<void> {
        if (!g_app) return err("the application is not running");
        for (auto& w : g_app->windows) deliver_event(*w, e, p);
        return {};
    });
}

// A label that matches no window counts as success, with nothing delivered.
Result<void> emit_to(AppHandle, std::string_view label, std::string_view event,
                     std::string_view payload_json) {
    return request_on_main([l = std::string(label), e = std::string(event),
                            p = std::string(payload_json)]() -> Result<void> {
        if (!g_app) return err("the application is not running");
        if (LinuxWindow* w = find_window(l)) deliver_event(*w, e, p);
        return {};
    });
}

bool is_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// On the main thread fn has finished when this returns; from another thread success means only
// that it was handed over.
Result<void> run_on_main(AppHandle, std::function<void()> fn) {
    if (is_main_thread()) {
        fn();
        return {};
    }
    post_to_main(std::move(fn));
    return {};
}

// While the loop runs, the pages are flushed, the loop quits and run_app cleans up. With a loop
// that is not running, the flag alone is left for run_app. With no loop at all, the process cleans
// up and exits here.
void exit_app(AppHandle, int code) {
    if (!is_main_thread()) {
        post_to_main([code] { exit_app(AppHandle{}, code); });
        return;
    }
    if (g_app) g_app->exit_code = code;
    g_quit_requested = true;
    if (g_loop && g_app && g_app->running) {
        // The pages write what they hold first (bounded), so the quit loses nothing typed.
        flush_pages_then([] { g_main_loop_quit(g_loop); });
    } else if (!g_app || !g_loop) {
        run_exit_cleanup();
        std::exit(code);
    }
}

void restart_app(AppHandle) {
    if (!is_main_thread()) {
        post_to_main([] { restart_app(AppHandle{}); });
        return;
    }
    std::vector<std::string> args = g_app ? g_app->argv : std::vector<std::string>{};
    // The exit clean-up gives up the single-instance claim, so the new copy takes it.
    run_exit_cleanup();
    auto exe = current_exe_path();
    std::string path = exe ? from_utf16(exe.value()) : (args.empty() ? "" : args[0]);
    if (args.empty()) args.push_back(path);
    // The first entry is the file to execute and the rest is the new argv, as in {"/usr/bin/app",
    // "app", "--x", null}. The pointers reach into path and args, so neither may change before the
    // spawn.
    std::vector<char*> cargv{path.data()};
    for (auto& s : args) cargv.push_back(s.data());
    cargv.push_back(nullptr);
    // The file is the running image; argv[0] stays the name it was started with.
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, cargv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr,
                       nullptr, &error)) {
        log_line(std::string("Could not restart: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
    }
    // Skips static destructors and exit handlers; the clean-up has run already. The process ends
    // here even when the new copy could not be started.
    std::_Exit(0);
}

}  // namespace zelvon::platform

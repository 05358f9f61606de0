// The desktop backend driven by hand: three windows, a page that carries the page
// bridge's traffic, the default shortcut, a docked empty pill, a tray with quit.
// The desktop test checks the backend through it, apart from the shell.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/keystrokes.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/shortcut.hpp"
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/tray.hpp"
#include "zelvon/platform/webview.hpp"

using namespace zelvon::platform;

namespace {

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

void dock_pill(AppHandle app) {
    auto w = get_window(app, "main");
    if (!w) return;
    auto hwnd = native_handle(*w);
    auto mon = current_monitor(*w);
    auto size = inner_size(*w);
    if (!hwnd || !mon || !mon.value() || !size) return;
    const auto& m = *mon.value();
    auto x = m.work_x + static_cast<std::int32_t>((m.work_width - size->width) / 2);
    auto y = m.work_y + static_cast<std::int32_t>(m.work_height - size->height) - 12;
    (void)set_window_pos(*hwnd, x, y, static_cast<std::int32_t>(size->width),
                         static_cast<std::int32_t>(size->height), SWP_NOZORDER | SWP_NOACTIVATE);
    Region empty = create_rect_region(0, 0, 0, 0);
    if (!set_window_region(*hwnd, empty, true)) delete_region(empty);
}

void open_dashboard(AppHandle app) {
    if (auto w = get_window(app, "dashboard")) {
        (void)show(*w);
        (void)unminimize(*w);
        (void)set_focus(*w);
    }
}

bool command(CommandCall call) {
    if (call.name == "get_pill_dock_state") {
        call.responder.resolve(nlohmann::json::array({false, "bottom-center"}));
    } else if (call.name == "capture_foreground_target") {
        Hwnd h = get_foreground_window();
        call.responder.resolve(h ? nlohmann::json(h) : nlohmann::json(nullptr));
    } else if (call.name == "open_dashboard") {
        open_dashboard(AppHandle{});
        call.responder.resolve(nullptr);
    } else if (call.name == "auto_paste") {
        std::optional<Hwnd> target;
        if (call.args.contains("expectedTarget") && call.args["expectedTarget"].is_number_unsigned())
            target = call.args["expectedTarget"].get<Hwnd>();
        spawn_blocking([target, responder = call.responder] {
            sleep_for(std::chrono::milliseconds(60));
            if (!target || get_foreground_window() != *target)
                return responder.reject("Target aplikasi berubah; teks hanya disalin ke clipboard.");
            auto sim = KeystrokeSimulator::create();
            if (!sim) return responder.reject(sim.error());
            auto a = sim->key(Key::vk(VK_CONTROL), KeyDirection::Press);
            auto b = sim->key(Key::unicode(U'v'), KeyDirection::Click);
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

}  // namespace

int main() {
    Builder b;
    b.single_instance([](AppHandle app, std::vector<std::string>, std::string) { open_dashboard(app); })
        .global_shortcut([](AppHandle app, const ShortcutValue&, ShortcutState state) {
            nlohmann::json p{{"shortcut", kShortcut}, {"state", state == ShortcutState::Pressed ? "Pressed" : "Released"}};
            (void)emit_all(app, "zelvon://shortcut", p.dump());
        })
        .clipboard()
        .process()
        .window_event([](const Window& w, WindowEvent& ev) {
            if (ev.kind != WindowEventKind::CloseRequested) return;
            *ev.prevent_close = true;
            (void)hide(w);
        })
        .command_handler(command)
        .setup([](AppHandle app) -> Result<void> {
            auto v = parse_shortcut(kShortcut);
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
                    if (kind == ProcessFailedKind::RenderProcessExited ||
                        kind == ProcessFailedKind::RenderProcessUnresponsive)
                        (void)reload(w);
                });
            }
            if (auto w = get_window(app, "main")) (void)set_ignore_cursor_events(*w, true);
            TraySpec tray;
            tray.menu = {{"toggle_dash", "Buka Dashboard Utama", true},
                         {"toggle_pill", "Tampilkan / Sembunyikan Pill", true},
                         {"quit", "Keluar dari Zelvon AI", true}};
            tray.tooltip = "Zelvon AI - Just zelvon, we type";
            tray.on_menu = [](AppHandle a, const std::string& id) {
                if (id == "quit") exit_app(a, 0);
                if (id == "toggle_dash") open_dashboard(a);
            };
            return build_tray(app, std::move(tray));
        });

    AppDescription d;
    d.identifier = "ai.zelvon.desktop-harness";
    d.product_name = "Zelvon AI";
    d.version = "0.0.0-harness";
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
    d.serve = [](std::string_view path) {
        ServedAsset a;
        a.status = 200;
        a.content_type = "text/html";
        a.headers = {{"Content-Security-Policy", "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'"}};
        a.body = kPage;
        (void)path;
        return a;
    };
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

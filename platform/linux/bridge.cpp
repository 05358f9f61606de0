// The framework's built-in operations that pages call as "facility|operation",
// after the capability's check: application information, events, window and web-view
// queries, clipboard text, URL opening and process restart.
#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>


#include "zelvon/platform/native.hpp"
#include "platform/common/builtins.hpp"

namespace zelvon::linux_desktop {

std::vector<platform::MonitorGeometry> monitor_list();                       // window.cpp
std::optional<platform::MonitorGeometry> monitor_at(double x, double y);     // window.cpp

namespace {

using nlohmann::json;

using platform::monitor_json;

json done(const platform::Result<void>& r) {
    if (!r) throw std::runtime_error(r.error());
    return nullptr;
}

// The window a window operation names: its "label" argument, else the caller's.
platform::Window target(LinuxWindow& caller, const json& args) {
    if (args.is_object() && args.contains("label") && args["label"].is_string())
        if (LinuxWindow* w = find_window(args["label"].get<std::string>())) return {w->id, w->spec.label};
    return {caller.id, caller.spec.label};
}

json window_query(const std::string& op, LinuxWindow& caller, const json& args) {
    platform::Window t = target(caller, args);
    LinuxWindow* w = find_window(t);
    if (!w) throw std::runtime_error("window not found");
    GtkWindow* gw = GTK_WINDOW(w->gtk);
    GdkWindow* gdk = gtk_widget_get_window(w->gtk);
    auto state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
    double s = window_scale(*w);
    if (op == "scale_factor") return s;
    if (op == "inner_size" || op == "outer_size") {
        auto size = platform::inner_size(t);
        if (!size) throw std::runtime_error(size.error());
        return {{"width", size->width}, {"height", size->height}};
    }
    if (op == "inner_position" || op == "outer_position") {
        auto pos = platform::outer_position(t);
        if (!pos) throw std::runtime_error(pos.error());
        return {{"x", pos->x}, {"y", pos->y}};
    }
    if (op == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (op == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (op == "is_maximized") return gtk_window_is_maximized(gw) != 0;
    if (op == "is_focused") return gtk_window_is_active(gw) != 0;
    if (op == "is_decorated") return gtk_window_get_decorated(gw) != 0;
    if (op == "is_resizable") return w->resizable;
    if (op == "is_maximizable") return w->spec.maximizable;
    if (op == "is_minimizable") return w->spec.minimizable;
    if (op == "is_closable") return gtk_window_get_deletable(gw) != 0;
    if (op == "is_visible") return gtk_widget_get_visible(w->gtk) != 0;
    if (op == "is_enabled") return gtk_widget_get_sensitive(w->gtk) != 0;
    if (op == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0 || w->spec.always_on_top;
    if (op == "title") return std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : "");
    if (op == "theme") {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark ? "dark" : "light";
    }
    if (op == "current_monitor") {
        auto m = platform::current_monitor(t);
        if (!m) throw std::runtime_error(m.error());
        return monitor_json(m.value());
    }
    if (op == "primary_monitor") {
        auto all = monitor_list();
        return monitor_json(all.empty() ? std::nullopt : std::optional(all.front()));
    }
    if (op == "monitor_from_point")
        return monitor_json(monitor_at(args.value("x", 0.0), args.value("y", 0.0)));
    if (op == "available_monitors") {
        json out = json::array();
        for (const auto& m : monitor_list()) out.push_back(monitor_json(m));
        return out;
    }
    if (op == "cursor_position") {
        auto p = platform::get_cursor_pos();
        if (!p) throw std::runtime_error(platform::os_error_text(p.error()));
        return {{"x", p->x}, {"y", p->y}};
    }
    if (op == "get_all_windows") {
        json out = json::array();
        for (auto& x : app()->windows) out.push_back(x->spec.label);
        return out;
    }
    // Window controls the capability may grant; the pages fall back to the shell's
    // own commands when it does not.
    if (op == "start_dragging") return done(platform::start_dragging(t));
    if (op == "minimize") return done(platform::minimize(t));
    if (op == "internal_toggle_maximize" || op == "toggle_maximize") {
        return done(gtk_window_is_maximized(gw) ? platform::unmaximize(t) : platform::maximize(t));
    }
    throw std::out_of_range(op);
}

json webview_query(const std::string& op, LinuxWindow& caller) {
    if (op == "get_all_webviews" || op == "get_all") {
        json out = json::array();
        for (auto& x : app()->windows) out.push_back({{"label", x->spec.label}, {"windowLabel", x->spec.label}});
        return out;
    }
    GtkAllocation alloc;
    gtk_widget_get_allocation(GTK_WIDGET(caller.view), &alloc);
    double s = window_scale(caller);
    if (op == "webview_position") return {{"x", static_cast<int>(alloc.x * s)}, {"y", static_cast<int>(alloc.y * s)}};
    if (op == "webview_size")
        return {{"width", static_cast<int>(alloc.width * s)}, {"height", static_cast<int>(alloc.height * s)}};
    if (op == "internal_toggle_devtools") {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(caller.view);
        if (webkit_web_inspector_get_attached_height(inspector) > 0 || webkit_web_inspector_is_attached(inspector))
            webkit_web_inspector_close(inspector);
        else
            webkit_web_inspector_show(inspector);
        return nullptr;
    }
    throw std::out_of_range(op);
}

}  // namespace

void run_builtin(LinuxWindow& w, const std::string& name, const json& args, const platform::Responder& responder) {
    LinuxApp* a = app();
    platform::BuiltinBackend backend;
    backend.label = w.spec.label;
    backend.framework_version = std::to_string(webkit_get_major_version()) + "." +
                                std::to_string(webkit_get_minor_version()) + "." +
                                std::to_string(webkit_get_micro_version());
    backend.window_op = [&w](const std::string& op, const json& a) { return window_query(op, w, a); };
    backend.webview_op = [&w](const std::string& op, const json&) { return webview_query(op, w); };
    backend.write_clipboard = [](const std::string& text) -> platform::Result<void> {
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(cb, text.c_str(), static_cast<int>(text.size()));
        gtk_clipboard_store(cb);
        return {};
    };
    backend.open_url = [](const std::string& url) -> platform::Result<void> {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            std::string msg = error ? error->message : "the address could not be opened";
            if (error) g_error_free(error);
            return platform::err(msg);
        }
        return {};
    };
    platform::run_builtin_call(a->description, backend, name, args, responder);
}

}  // namespace zelvon::linux_desktop

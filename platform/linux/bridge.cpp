// The built-in operations that pages call as "facility|operation": the common ones, the
// permission check first, through platform/common; here what GTK and WebKitGTK say of a
// window and its web view, clipboard text and URL opening.
#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>

#include "platform/common/builtins.hpp"

namespace zelvon::linux_desktop {
namespace {

using nlohmann::json;

// Turns a window that has closed meanwhile into an exception, so that the queries below can work
// with a reference and need no null test.
LinuxWindow& window_of(const platform::Window& t) {
    LinuxWindow* w = find_window(t);
    if (!w) throw std::runtime_error("window not found: " + t.label);
    return *w;
}

// Answers one read-only question per call. An operation it does not know throws out_of_range,
// which sets it apart from the runtime_error of a missing window or a failed measurement.
json window_query(const std::string& op, const platform::Window& t) {
    LinuxWindow& w = window_of(t);
    GtkWindow* gw = GTK_WINDOW(w.gtk);
    GdkWindow* gdk = gtk_widget_get_window(w.gtk);
    // A widget that is not realized has no GdkWindow; its state then reads as no flags set, so it
    // is not fullscreen.
    auto state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
    if (op == "outer_size") {
        // The windows draw no frame of their own here: the outer size is the inner one.
        auto size = platform::inner_size(t);
        if (!size) throw std::runtime_error(size.error());
        return {{"width", size->width}, {"height", size->height}};
    }
    if (op == "inner_position") {
        auto pos = platform::outer_position(t);
        if (!pos) throw std::runtime_error(pos.error());
        return {{"x", pos->x}, {"y", pos->y}};
    }
    if (op == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (op == "is_focused") return gtk_window_is_active(gw) != 0;
    if (op == "is_decorated") return gtk_window_get_decorated(gw) != 0;
    // This comes from the tracked field, while maximizable and minimizable come from the
    // specification the window was created with.
    if (op == "is_resizable") return w.resizable;
    if (op == "is_maximizable") return w.spec.maximizable;
    if (op == "is_minimizable") return w.spec.minimizable;
    if (op == "is_closable") return gtk_window_get_deletable(gw) != 0;
    if (op == "is_enabled") return gtk_widget_get_sensitive(w.gtk) != 0;
    // The state flag is the window manager's word; the specification also counts, so a window
    // created to stay on top says so before the flag is set.
    if (op == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0 || w.spec.always_on_top;
    // GTK returns null for a window without a title, and a std::string must not be built from
    // null.
    if (op == "title") return std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : "");
    if (op == "theme") {
        gboolean dark = FALSE;
        // Reports the dark-theme preference in the GTK settings, not the name of the theme in use.
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark ? "dark" : "light";
    }
    throw std::out_of_range(op);
}

json webview_query(const std::string& op, const platform::Window& t) {
    LinuxWindow& w = window_of(t);
    GtkAllocation alloc;
    gtk_widget_get_allocation(GTK_WIDGET(w.view), &alloc);
    // GTK allocations are in logical pixels and pages are told device pixels: a view of 800 by 600
    // at scale 2 is reported as 1600 by 1200.
    double s = window_scale(w);
    if (op == "webview_position") return {{"x", static_cast<int>(alloc.x * s)}, {"y", static_cast<int>(alloc.y * s)}};
    if (op == "webview_size")
        return {{"width", static_cast<int>(alloc.width * s)}, {"height", static_cast<int>(alloc.height * s)}};
    if (op == "internal_toggle_devtools") {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
        if (webkit_web_inspector_get_attached_height(inspector) > 0 || webkit_web_inspector_is_attached(inspector))
            webkit_web_inspector_close(inspector);
        else
            webkit_web_inspector_show(inspector);
        return nullptr;
    }
    throw std::out_of_range(op);
}

}  // namespace

// Fills a table of what this desktop can do and hands it to the common code, which decides what to
// call. The window operations take their target as t, which need not be the calling window w; w
// supplies only the label.
void run_builtin(LinuxWindow& w, std::string origin, const std::string& name, const json& args,
                 const platform::Responder& responder) {
    LinuxApp* a = app();
    platform::BuiltinBackend backend;
    backend.label = w.spec.label;
    backend.origin = std::move(origin);
    // These functions give the version of the library loaded at run time, which can differ from
    // the headers compiled against.
    backend.framework_version = std::to_string(webkit_get_major_version()) + "." +
                                std::to_string(webkit_get_minor_version()) + "." +
                                std::to_string(webkit_get_micro_version());
    backend.window_op = [](const std::string& op, const platform::Window& t, const json&) { return window_query(op, t); };
    backend.webview_op = [](const std::string& op, const platform::Window& t, const json&) { return webview_query(op, t); };
    backend.write_clipboard = [](const std::string& text) -> platform::Result<void> {
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(cb, text.c_str(), static_cast<int>(text.size()));
        // Asks the clipboard manager to keep the text, which would otherwise go when this program
        // exits.
        gtk_clipboard_store(cb);
        return {};
    };
    backend.open_url = [](const std::string& url) -> platform::Result<void> {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            // The message is copied before the error that owns it is freed.
            std::string msg = error ? error->message : "the address could not be opened";
            if (error) g_error_free(error);
            return platform::err(msg);
        }
        return {};
    };
    platform::run_builtin_call(a ? &a->description : nullptr, backend, name, args, responder);
}

}  // namespace zelvon::linux_desktop

// The notification-area icon through libayatana-appindicator3. Without a tray host
// the indicator is simply not shown; that is never an error.
//
// The indicator exports a StatusNotifierItem without its Activate method (a host's click on
// the icon) and without the ToolTip property hosts show; the tray adds both on the
// indicator's own bus connection: a click arrives as the left button's press and release,
// and the item's properties carry the tooltip.
#include "platform/linux/linux_app.hpp"
#include "platform/linux/private_paths.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "zelvon/platform/system.hpp"
#include "zelvon/platform/tray.hpp"

namespace zelvon::linux_desktop {
namespace {

struct Tray {
    platform::TraySpec spec;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
};
Tray* g_tray = nullptr;  // kept for the life of the process, as the tray registry does

struct ItemData {
    std::string id;
};

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr std::string_view kItemPathPrefix = "/org/ayatana/NotificationItem/";

// The indicator's item object: one path element below its prefix (its menu lies deeper).
bool is_item_path(const char* path) {
    if (!path) return false;
    std::string_view p(path);
    return p.starts_with(kItemPathPrefix) && p.size() > kItemPathPrefix.size() &&
           p.find('/', kItemPathPrefix.size()) == std::string_view::npos;
}

// What the filter adds to the indicator's item. The filter runs on GDBus's own thread.
struct ItemAdditions {
    std::mutex mutex;
    std::string tooltip;
    std::set<std::pair<std::string, guint32>> pending_get_all;  // (sender, serial)
};
ItemAdditions g_additions;

GVariant* tooltip_value(const std::string& text) {
    // (icon name, icon pixmaps, title, description)
    return g_variant_new("(sa(iiay)ss)", "", nullptr, text.c_str(), "");
}

void click_icon(int x, int y) {
    if (!g_tray || !g_tray->spec.on_icon) return;
    LinuxApp* a = app();
    platform::TrayIconEvent ev;
    ev.kind = platform::TrayIconEvent::Kind::Click;
    ev.button = platform::MouseButton::Left;
    ev.id = a ? a->description.identifier : std::string{};
    ev.x = x;
    ev.y = y;
    ev.state = platform::ButtonState::Down;
    g_tray->spec.on_icon(platform::AppHandle{}, ev);
    ev.state = platform::ButtonState::Up;
    if (g_tray) g_tray->spec.on_icon(platform::AppHandle{}, ev);
}

// Answers a call the indicator does not know, from the main thread.
void reply_later(GDBusConnection* connection, GDBusMessage* call, GVariant* body) {
    GDBusMessage* reply = g_dbus_message_new_method_reply(call);
    if (body) g_dbus_message_set_body(reply, body);
    g_object_ref(connection);
    post_to_main([connection, reply] {
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        g_object_unref(connection);
    });
}

GDBusMessage* incoming_call(GDBusConnection* connection, GDBusMessage* message) {
    const char* iface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (!iface || !member) return message;
    std::string_view i(iface), m(member);
    if (i == kItemInterface && m == "Activate") {
        gint32 x = 0, y = 0;
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ii)"))) g_variant_get(body, "(ii)", &x, &y);
        post_to_main([x, y] { click_icon(x, y); });
        reply_later(connection, message, nullptr);
        g_object_unref(message);
        return nullptr;
    }
    if (i != kPropertiesInterface || !body) return message;
    if (m == "Get" && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
        const char *target = nullptr, *name = nullptr;
        g_variant_get(body, "(&s&s)", &target, &name);
        std::string_view n(name);
        if (std::string_view(target) != kItemInterface || (n != "ToolTip" && n != "ItemIsMenu")) return message;
        GVariant* value;
        if (n == "ToolTip") {
            std::lock_guard<std::mutex> g(g_additions.mutex);
            value = tooltip_value(g_additions.tooltip);
        } else {
            value = g_variant_new_boolean(FALSE);
        }
        reply_later(connection, message, g_variant_new("(v)", value));
        g_object_unref(message);
        return nullptr;
    }
    if (m == "GetAll" && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
        const char* target = nullptr;
        g_variant_get(body, "(&s)", &target);
        const char* sender = g_dbus_message_get_sender(message);
        if (std::string_view(target) == kItemInterface) {
            std::lock_guard<std::mutex> g(g_additions.mutex);
            g_additions.pending_get_all.insert({sender ? sender : "", g_dbus_message_get_serial(message)});
        }
    }
    return message;
}

// The indicator's answer to GetAll, with the two properties added.
GDBusMessage* outgoing_reply(GDBusMessage* message) {
    const char* dest = g_dbus_message_get_destination(message);
    std::string tooltip;
    {
        std::lock_guard<std::mutex> g(g_additions.mutex);
        auto key = std::pair{std::string(dest ? dest : ""), g_dbus_message_get_reply_serial(message)};
        if (!g_additions.pending_get_all.erase(key)) return message;
        tooltip = g_additions.tooltip;
    }
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) return message;
    GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
    if (!copy) return message;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    GVariantIter* iter = nullptr;
    g_variant_get(body, "(a{sv})", &iter);
    const char* key;
    GVariant* value;
    while (g_variant_iter_next(iter, "{&sv}", &key, &value)) {
        g_variant_builder_add(&props, "{sv}", key, value);
        g_variant_unref(value);
    }
    g_variant_iter_free(iter);
    g_variant_builder_add(&props, "{sv}", "ToolTip", tooltip_value(tooltip));
    g_variant_builder_add(&props, "{sv}", "ItemIsMenu", g_variant_new_boolean(FALSE));
    g_dbus_message_set_body(copy, g_variant_new("(a{sv})", &props));
    g_object_unref(message);
    return copy;
}

GDBusMessage* item_filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
    auto type = g_dbus_message_get_message_type(message);
    if (incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && is_item_path(g_dbus_message_get_path(message)))
        return incoming_call(connection, message);
    if (!incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN) return outgoing_reply(message);
    return message;
}

// The indicator uses the process's shared session connection; the filter goes on it once.
void add_item_filter(const std::string& tooltip) {
    {
        std::lock_guard<std::mutex> g(g_additions.mutex);
        g_additions.tooltip = tooltip;
    }
    static bool added = false;
    if (added) return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;  // no session bus: no tray host either
    g_dbus_connection_add_filter(bus, item_filter, nullptr, nullptr);
    added = true;  // the connection stays for the life of the process, as the indicator's does
}

void on_item(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    if (g_tray && g_tray->spec.on_menu) g_tray->spec.on_menu(platform::AppHandle{}, item->id);
}

std::string icon_prefix() {
    LinuxApp* a = app();
    std::string id = a && !a->description.identifier.empty() ? a->description.identifier : "zelvon";
    return id + "-tray-";
}
std::string app_id() {
    LinuxApp* a = app();
    return a && !a->description.identifier.empty() ? a->description.identifier : "zelvon";
}
// The folder this process wrote its icon into, removed with the process's files.
std::optional<std::filesystem::path> g_icon_dir;

// Folders that copies which ended without their clean-up left behind (of this user: the
// runtime folder is theirs alone).
void remove_stale_icon_dirs(const std::filesystem::path& base) {
    std::error_code ec;
    const std::string prefix = icon_prefix();
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
        std::string pid = name.substr(prefix.size());
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::filesystem::exists("/proc/" + pid, ec)) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

// The indicator takes icons by name from a folder; the image is written into a fresh,
// closed folder of the user's runtime folder, so nothing planted there can redirect it.
std::string write_icon(const platform::Icon& icon) {
    if (!icon.rgba || icon.size < static_cast<std::size_t>(icon.width) * icon.height * 4) return {};
    auto base = private_runtime_dir(app_id());
    if (!base) {
        platform::log_line("The tray icon is shown without its image: " + base.error());
        return {};
    }
    remove_stale_icon_dirs(*base);
    release_tray_files();
    std::error_code ec;
    auto dir = *base / (icon_prefix() + std::to_string(getpid()));
    // A folder of this name is one a process of this user with the same id left behind.
    std::filesystem::remove_all(dir, ec);
    if (mkdir(dir.c_str(), 0700) != 0) return {};
    g_icon_dir = dir;
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                             static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
                                             nullptr, nullptr);
    gchar* png = nullptr;
    gsize png_size = 0;
    bool ok = gdk_pixbuf_save_to_buffer(pb, &png, &png_size, "png", nullptr, nullptr);
    g_object_unref(pb);
    if (ok) ok = write_new_private_file(dir / "tray-icon.png", std::string_view(png, png_size)).ok();
    g_free(png);
    return ok ? dir.string() : std::string{};
}

}  // namespace

void release_tray_files() {
    if (!g_icon_dir) return;
    std::error_code ec;
    std::filesystem::remove_all(*g_icon_dir, ec);
    g_icon_dir.reset();
}

}  // namespace zelvon::linux_desktop

namespace zelvon::platform {
using namespace zelvon::linux_desktop;

Result<void> check_menu_item(const MenuItem& item) {
    if (item.id.empty()) return err("a menu item needs an id");
    if (item.text.find('\0') != std::string::npos) return err("a menu item's text must not hold a NUL character");
    return {};
}

Result<void> build_tray(AppHandle, TraySpec spec) {
    return query_on_main([spec = std::move(spec)]() mutable -> Result<void> {
        for (const auto& item : spec.menu)
            if (auto r = check_menu_item(item); !r) return r;
        LinuxApp* a = app();
        std::string id = a && !a->description.identifier.empty() ? a->description.identifier : "zelvon";
        auto* tray = new Tray{std::move(spec), nullptr, gtk_menu_new()};
        for (const auto& item : tray->spec.menu) {
            GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(mi, item.enabled);
            gtk_widget_set_name(mi, item.id.c_str());
            g_signal_connect_data(mi, "activate", G_CALLBACK(on_item), new ItemData{item.id},
                                  [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); },
                                  static_cast<GConnectFlags>(0));
            gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), mi);
        }
        gtk_widget_show_all(tray->menu);
        std::string icon_path = tray->spec.icon ? write_icon(*tray->spec.icon) : std::string{};
        tray->indicator = app_indicator_new_with_path(id.c_str(), icon_path.empty() ? "" : "tray-icon",
                                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                      icon_path.empty() ? nullptr : icon_path.c_str());
        if (!tray->indicator) {
            delete tray;
            return err("the tray icon could not be created");
        }
        add_item_filter(tray->spec.tooltip);
        app_indicator_set_title(tray->indicator, tray->spec.tooltip.c_str());
        app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
        app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
        g_tray = tray;
        return {};
    });
}

}  // namespace zelvon::platform

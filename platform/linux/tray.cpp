// The notification-area icon through libayatana-appindicator3. Without a tray host
// the indicator is simply not shown; that is never an error.
#include "platform/linux/linux_app.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdlib>
#include <filesystem>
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

void on_item(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    if (g_tray && g_tray->spec.on_menu) g_tray->spec.on_menu(platform::AppHandle{}, item->id);
}

std::filesystem::path icon_dir() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base = rt && *rt ? rt : std::filesystem::temp_directory_path();
    LinuxApp* a = app();
    std::string id = a ? a->description.identifier : "zelvon";
    return base / (id + "-tray-" + std::to_string(getpid()));
}

// The indicator takes icons by name from a folder; the image is written there.
std::string write_icon(const platform::Icon& icon) {
    if (!icon.rgba || icon.size < static_cast<std::size_t>(icon.width) * icon.height * 4) return {};
    std::error_code ec;
    auto dir = icon_dir();
    std::filesystem::create_directories(dir, ec);
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                             static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
                                             nullptr, nullptr);
    auto file = dir / "tray-icon.png";
    bool ok = gdk_pixbuf_save(pb, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return ok ? dir.string() : std::string{};
}

}  // namespace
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
        app_indicator_set_title(tray->indicator, tray->spec.tooltip.c_str());
        app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
        app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
        g_tray = tray;
        return {};
    });
}

}  // namespace zelvon::platform

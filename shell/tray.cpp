/*
 * Builds the notification-area icon with its menu and turns clicks on either into window actions.
 * Setup hands the two handlers to the tray facility, which calls them later with an item id or an
 * icon event. Failures of the window actions are dropped, since a click has no caller to answer.
 */
#include "shell/tray.hpp"

#include <vector>

#include "shell/commands.hpp"
#include "shell/pill_region.hpp"

namespace zelvon::shell {

platform::Result<void> setup_tray(platform::AppHandle app) {
    // These ids are what handle_tray_menu_event compares against, so a change here needs the same
    // change there.
    const std::vector<platform::MenuItem> items{
        {"toggle_dash", "Buka Dashboard Utama", true},
        {"toggle_pill", "Tampilkan / Sembunyikan Pill", true},
        {"quit", "Keluar dari Zelvon AI", true},
    };
    // Every item is checked before the windows get their icons, so a rejected item ends setup with
    // nothing changed.
    for (const auto& item : items)
        if (auto made = platform::check_menu_item(item); !made) return made;

    platform::TraySpec spec;
    spec.menu = items;
    spec.tooltip = TRAY_TOOLTIP;
    spec.on_menu = handle_tray_menu_event;
    spec.on_icon = handle_tray_icon_event;
    // Without a default icon the tray is still requested, with the spec's icon left unset.
    if (auto icon = platform::default_window_icon(app)) {
        spec.icon = *icon;
        // The pill gets no icon from here; it never shows in the taskbar.
        for (const char* label : {"dashboard", "scratchpad"})
            if (auto w = platform::get_window(app, label)) (void)platform::set_icon(*w, *icon);
    }
    return platform::build_tray(app, std::move(spec));
}

void handle_tray_menu_event(platform::AppHandle app, const std::string& item_id) {
    if (item_id == "quit") {
        platform::exit_app(app, 0);
    } else if (item_id == "toggle_dash") {
        (void)open_dashboard(app);
    } else if (item_id == "toggle_pill") {
        auto pill = platform::get_window(app, "main");
        if (!pill) {
            (void)show_pill(app);  // restarts the application
        } else if (is_pill_visible(*pill)) {
            (void)platform::hide(*pill);
        } else {
            show_pill_window(app, *pill);
        }
    }
}

void handle_tray_icon_event(platform::AppHandle app, const platform::TrayIconEvent& event) {
    // A click is reported by button state; acting on the release alone keeps the press from
    // opening the dashboard as well.
    const bool left_release = event.kind == platform::TrayIconEvent::Kind::Click &&
                              event.button == platform::MouseButton::Left &&
                              event.state == platform::ButtonState::Up;
    if (left_release) (void)open_dashboard(app);
}

}  // namespace zelvon::shell

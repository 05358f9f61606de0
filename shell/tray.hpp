#pragma once
// The notification-area icon: the way back to the dashboard, the pill's show/hide
// toggle and quitting. Built once by the setup hook; never changed afterwards.
#include <string>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"
#include "zelvon/platform/tray.hpp"

namespace zelvon::shell {

inline constexpr const char* TRAY_TOOLTIP = "Zelvon AI - Just zelvon, we type";

// Builds the menu, the icon and the window icons; the first error of the tray facility.
platform::Result<void> setup_tray(platform::AppHandle app);

void handle_tray_menu_event(platform::AppHandle app, const std::string& item_id);
void handle_tray_icon_event(platform::AppHandle app, const platform::TrayIconEvent& event);

}  // namespace zelvon::shell

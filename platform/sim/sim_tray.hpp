#pragma once
// The simulated notification area: the tray that was built, and the user's clicks
// on its icon and menu delivered to the handlers as the event loop would.
#include <optional>
#include <string>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/tray.hpp"

namespace zelvon::sim {

// The tray as built (menu, tooltip, icon, handlers); none before build_tray succeeds.
const platform::TraySpec* tray();
int tray_builds();
// How often the pop-up menu opened (on the release of the left or the right button).
int tray_menu_opens();

// The user picks a menu item: the menu handler runs with its id.
void choose_tray_item(const std::string& id);
// An event on the icon: the icon handler runs, then the facility's own menu opening.
void tray_icon_event(platform::TrayIconEvent event);
// A whole click (press, then release) of `button`.
void click_tray_icon(platform::MouseButton button);

}  // namespace zelvon::sim

#pragma once
// The notification-area icon's internals that the exit clean-up and the Windows test reach.
#include "platform/windows/win_app.hpp"  // the seam, then <windows.h>

namespace zelvon::windows_desktop {

// The hidden top-level window that owns the icon and its menu, and the message the shell
// sends it for mouse events over the icon (the mouse message in lParam); null and 0 before
// the tray is built.
HWND tray_window();
UINT tray_callback_message();
// The image shown in the notification area; null without one.
HICON tray_icon();
// The icon's id for Shell_NotifyIconW together with tray_window().
inline constexpr UINT kTrayIconId = 1;

// Takes the icon out of the notification area (also done by the exit clean-up).
void remove_tray();

}  // namespace zelvon::windows_desktop

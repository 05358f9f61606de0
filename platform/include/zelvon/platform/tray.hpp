#pragma once
// The notification-area icon with its pop-up menu. Events arrive on the main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    std::string id;  // the icon's identity
    double x = 0, y = 0;
};

struct TraySpec {
    std::vector<MenuItem> menu;
    std::string tooltip;
    std::optional<Icon> icon;
    std::function<void(AppHandle, const std::string& item_id)> on_menu;
    std::function<void(AppHandle, const TrayIconEvent&)> on_icon;
};

// Menu items and the menu may fail to be created; each failure is the facility's text.
Result<void> check_menu_item(const MenuItem& item);
Result<void> build_tray(AppHandle app, TraySpec spec);

}  // namespace zelvon::platform

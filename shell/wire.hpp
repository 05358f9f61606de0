#pragma once
// The records that cross the page/shell boundary, and compact JSON writing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvon::shell {

// Logical pixels of the pill's page. Only ever read from the pages.
struct InteractionRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const InteractionRect&) const = default;
};

struct ForegroundApp {
    std::string exe_name;  // "exeName"
    std::string title;     // "title"
};

struct DockDragPayload {
    double x = 0, y = 0;
    std::string preset;
    bool finished = false;
    bool reveal = false;
};

struct ShortcutEventPayload {
    std::string shortcut;
    std::string state;  // "Pressed" or "Released"
};

std::string to_json(const ForegroundApp& r);
std::string to_json(const DockDragPayload& r);
std::string to_json(const ShortcutEventPayload& r);

}  // namespace zelvon::shell

#pragma once
// Moving the pill to another edge or monitor by dragging it: the pill window is
// stretched invisibly over the monitor, a tracker thread reports the cursor and the
// drop zone every 16 ms, and the end of the drag docks the pill on the main thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/wire.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {

inline constexpr std::chrono::milliseconds DOCK_DRAG_PAUSE{16};
inline constexpr std::chrono::seconds DOCK_DRAG_LIMIT{60};

// What the tracker owns for the drag's lifetime.
struct DockDrag {
    platform::AppHandle app;
    platform::Window window;
    std::vector<platform::MonitorGeometry> monitors;  // taken once at the start
    std::string start_preset;
    platform::MonitorGeometry start_monitor;
    // The monitor the stretched window covers: its position and scale factor.
    std::int32_t origin_x = 0, origin_y = 0;
    double scale = 1.0;
};

struct DockDragTracker {
    DockDrag drag;
    platform::Instant started;
};

// The drop zone of a cursor at physical x on a monitor: its width split at 0.3 and
// 0.7, both limits belonging to the middle.
std::string drop_zone(std::int32_t cursor_x, const platform::MonitorGeometry& monitor);

// The part of start_dock_drag before the tracker starts: the drag to track, none when
// a drag already runs, or the error text.
platform::Result<std::optional<DockDrag>> begin_dock_drag(platform::AppHandle app);

// One tracker cycle. true: the drag goes on (pause, then the next cycle); false: it
// has ended and its docking is posted to the main thread.
bool dock_drag_cycle(DockDragTracker& tracker, platform::Instant now);
void run_dock_drag_tracker(DockDrag drag);

// Tracker thread: the invisible window stretched over another monitor.
void move_drag_overlay(const platform::Window& window, const platform::MonitorGeometry& monitor);
// Main thread: docks the pill where the drag ended and sends the final event.
void complete_dock_drag(platform::AppHandle app, const std::string& preset, const DockDragPayload& payload,
                        const platform::MonitorGeometry& monitor);

}  // namespace zelvon::shell

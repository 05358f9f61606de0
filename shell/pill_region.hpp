#pragma once
// What of the pill window shows and takes clicks: its window region (empty, full,
// none, or the union of the page's visible rectangles), the wait for the page's
// first report after showing, and the hover hit test behind click-through.
#include <string_view>
#include <vector>

#include "shell/wire.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::shell {

struct PillState;

inline constexpr double VIEWPORT_TOLERANCE = 2.0;

// The physical rectangle of a page rectangle: origin floored, far edges ceiled from
// origin plus extent, each saturated to int32.
platform::NativeRect physical_rect(const InteractionRect& rect, double scale);

void set_empty_window_region(const platform::Window& window);
void set_full_window_region(const platform::Window& window);
void remove_window_region(const platform::Window& window);
void set_window_region_from_rects(const platform::Window& window,
                                  const std::vector<InteractionRect>& rects, double scale);

// true: the shown pill starts waiting for its visible rectangles now; false: it is not waiting.
void mark_pill_shown(bool shown);

void show_pill_window(platform::AppHandle app, const platform::Window& window);
bool is_pill_visible(const platform::Window& window);

// Is the point (logical pixels of the pill window) on an interactive part? Pure and
// allocation-free: the stored interactive rectangles, or the built-in shapes for the
// docked side and the pill's state while none are stored.
bool hit_test_pill(double x, double y, const PillState& state);
bool hit_test_pill(double x, double y, const std::vector<InteractionRect>& interaction_regions,
                   std::string_view dock_preset, bool flyout_open, bool expanded);

// Main-thread half of set_pill_interaction_regions.
void apply_visual_regions(const platform::Window& window,
                          const std::vector<InteractionRect>& visual_regions,
                          double viewport_width, double viewport_height);

}  // namespace zelvon::shell

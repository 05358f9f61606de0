/*
 * Decides which parts of the pill window are drawn and which take clicks, keeping the two apart.
 * Clicks are tested against the stored interaction rectangles, drawing is clipped by a window
 * region built from the visual rectangles, and both lists live in PILL_STATE. A hidden pill is
 * shown with an empty region and PILL_SHOWN_SINCE set; the page's report then travels through
 * set_pill_interaction_regions and apply_visual_regions to a real region, which clears that time.
 * While a dock drag is active, page reports are dropped.
 */
#include "shell/pill_region.hpp"

#include <array>
#include <cmath>

#include "shell/commands.hpp"
#include "shell/pill_geometry.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {

namespace {

struct Shape {
    double left, top, right, bottom;
};

// Built-in hover shapes of the 480 x 500 window, edges inclusive.
// Rows: flyout open, expanded, collapsed. Columns: left, right, bottom.
constexpr std::array<std::array<Shape, 3>, 3> BUILT_IN_SHAPES{{
    {{{12, 50, 420, 450}, {60, 50, 468, 450}, {60, 50, 420, 488}}},
    {{{12, 130, 65, 370}, {415, 130, 468, 370}, {100, 440, 380, 488}}},
    {{{12, 218, 42, 282}, {438, 218, 468, 282}, {208, 458, 272, 488}}},
}};

// NaN compares false everywhere, so a NaN point never hits.
bool inside(double x, double y, double left, double top, double right, double bottom) {
    return left <= x && x <= right && top <= y && y <= bottom;
}

}  // namespace

// At scale 1.5, x 10.3 with width 20.1 gives left floor(15.45) = 15 and right ceil(45.6) = 46, so
// a partly covered pixel stays inside the region.
platform::NativeRect physical_rect(const InteractionRect& r, double scale) {
    return {saturating_i32(std::floor(scale * r.x)), saturating_i32(std::floor(scale * r.y)),
            saturating_i32(std::ceil((r.x + r.width) * scale)),
            saturating_i32(std::ceil((r.y + r.height) * scale))};
}

bool hit_test_pill(double x, double y, const std::vector<InteractionRect>& interaction_regions,
                   std::string_view dock_preset, bool flyout_open, bool expanded) {
    // Once the page has stored any rectangles they replace the built-in shapes entirely: a miss
    // here is final, and the preset and the two flags no longer matter.
    if (!interaction_regions.empty()) {
        for (const auto& r : interaction_regions)
            if (inside(x, y, r.x, r.y, r.x + r.width, r.y + r.height)) return true;
        return false;
    }
    // An open flyout wins over expanded, so with both flags set row 0 applies. Collapsed and
    // docked at the bottom gives row 2, column 2: x 208 to 272, y 458 to 488.
    const std::size_t row = flyout_open ? 0 : expanded ? 1 : 2;
    std::size_t column = 2;
    switch (dock_side(dock_preset)) {
        case DockSide::Left: column = 0; break;
        case DockSide::Right: column = 1; break;
        case DockSide::Center:
        case DockSide::Bottom: column = 2; break;
    }
    const Shape& s = BUILT_IN_SHAPES[row][column];
    return inside(x, y, s.left, s.top, s.right, s.bottom);
}

}  // namespace zelvon::shell

// ---- the window region and visibility ----

namespace zelvon::shell {

namespace {

constexpr const char* PILL = "main";

// Hands `region` to the window; on success the system owns it, otherwise it is freed.
bool hand_over_region(platform::Hwnd hwnd, platform::Region region) {
    if (platform::set_window_region(hwnd, region, true)) return true;
    (void)platform::delete_region(region);
    return false;
}

// A failed scale query counts as 1.0, so the region is still set, then in unscaled pixels.
double scale_or_one(const platform::Window& window) {
    auto s = platform::scale_factor(window);
    return s ? *s : 1.0;
}

}  // namespace

// Takes no lock itself: the caller passes a copy, as the watcher does, or holds the pill-state
// lock.
bool hit_test_pill(double x, double y, const PillState& state) {
    return hit_test_pill(x, y, state.interaction_regions, state.dock_preset, state.flyout_open,
                         state.expanded);
}

// Passing true again restarts the wait from now, which also postpones the watcher's announcements
// and reload.
void mark_pill_shown(bool shown) {
    auto since = PILL_SHOWN_SINCE.lock_or_die("PILL_SHOWN_SINCE");
    *since = shown ? std::optional<platform::Instant>(platform::now()) : std::nullopt;
}

// The window counts as shown to the system but draws nothing. The wait starts only once the region
// was accepted; on failure both the old region and the old mark stay.
void set_empty_window_region(const platform::Window& window) {
    auto hwnd = platform::native_handle(window);
    if (!hwnd) return;
    platform::Region region = platform::create_rect_region(0, 0, 0, 0);
    if (region == 0) return;
    if (hand_over_region(*hwnd, region)) mark_pill_shown(true);
}

void set_full_window_region(const platform::Window& window) {
    auto hwnd = platform::native_handle(window);
    if (!hwnd) return;
    auto size = platform::inner_size(window);
    if (!size) return;
    // The inner size is already in physical pixels, so no scale is applied here.
    platform::Region region = platform::create_rect_region(0, 0, saturating_i32(size->width),
                                                           saturating_i32(size->height));
    if (region == 0) return;
    if (hand_over_region(*hwnd, region)) mark_pill_shown(false);
}

void remove_window_region(const platform::Window& window) {
    auto hwnd = platform::native_handle(window);
    if (!hwnd) return;
    // Region 0 takes the clipping away. There is no region object to free on failure, hence no
    // hand_over_region.
    if (platform::set_window_region(*hwnd, 0, true)) mark_pill_shown(false);
}

void set_window_region_from_rects(const platform::Window& window,
                                  const std::vector<InteractionRect>& rects, double scale) {
    // An empty list keeps the current region; a union of nothing would make the whole pill vanish.
    if (rects.empty()) return;
    auto hwnd = platform::native_handle(window);
    if (!hwnd) return;
    // The union starts from an empty region and grows in place. Each part is freed after it is
    // merged, so only the union is left to hand over.
    platform::Region acc = platform::create_rect_region(0, 0, 0, 0);
    if (acc == 0) return;
    for (const auto& r : rects) {
        const platform::NativeRect p = physical_rect(r, scale);
        platform::Region part = platform::create_rect_region(p.left, p.top, p.right, p.bottom);
        if (part == 0) continue;  // left out of the union; the others still apply
        (void)platform::combine_region(acc, acc, part, platform::CombineMode::Or);
        (void)platform::delete_region(part);
    }
    if (hand_over_region(*hwnd, acc)) mark_pill_shown(false);
}

void show_pill_window(platform::AppHandle app, const platform::Window& window) {
    if (auto minimized = platform::is_minimized(window); minimized && *minimized)
        (void)platform::unminimize(window);
    auto visible = platform::is_visible(window);
    // A pill already on screen gets its last stored rectangles again instead of an empty region,
    // so it doesn't blink out while the page is asked to report. A failed visibility query is
    // treated as hidden.
    if (visible && *visible) {
        std::vector<InteractionRect> visual;
        {
            auto state = PILL_STATE.lock_or_die("PILL_STATE");
            // Copied so that the lock is released before the window calls below.
            visual = state->visual_regions;
        }
        set_window_region_from_rects(window, visual, scale_or_one(window));
    } else {
        // Shown from hidden it stays invisible until its page reports what to show.
        set_empty_window_region(window);
        (void)platform::show(window);
    }
    (void)platform::set_always_on_top(window, true);
    (void)platform::emit_all(app, "zelvon://pill-shown", "null");
    // The watcher times its duties of a visible pill from now on.
    platform::wake_input_waiters();
}

// True only when the window is shown, not minimized and no longer waiting for its first
// rectangles. A failed visibility query means not visible, while a failed minimized query is
// ignored.
bool is_pill_visible(const platform::Window& window) {
    auto visible = platform::is_visible(window);
    if (!visible || !*visible) return false;
    if (auto minimized = platform::is_minimized(window); minimized && *minimized) return false;
    auto since = PILL_SHOWN_SINCE.lock_or_die("PILL_SHOWN_SINCE");
    return !since->has_value();
}

void apply_visual_regions(const platform::Window& window,
                          const std::vector<InteractionRect>& visual_regions, double viewport_width,
                          double viewport_height) {
    // Checked again although the command checked it too, as a drag may have begun before the main
    // thread got here.
    if (DOCK_DRAG_ACTIVE.load()) return;
    auto size = platform::inner_size(window);
    if (!size) return;
    auto scale = platform::scale_factor(window);
    if (!scale) return;
    // Rectangles measured for another window size or scale would clip wrongly. An inner size of
    // 720 x 750 at scale 1.5 is 480 x 500: a reported width of 481 passes, 482 doesn't, as the
    // difference must stay below 2.
    const bool matches = std::fabs(size->width / *scale - viewport_width) < VIEWPORT_TOLERANCE &&
                         std::fabs(size->height / *scale - viewport_height) < VIEWPORT_TOLERANCE;
    // A rejected report leaves the stored rectangles, the region and a running wait as they were.
    if (!matches || visual_regions.empty()) return;
    {
        auto state = PILL_STATE.lock_or_die("PILL_STATE");
        state->visual_regions = visual_regions;
    }
    set_window_region_from_rects(window, visual_regions, scale_or_one(window));
}

// ---- commands ----

Result<void> show_pill(AppHandle app) {
    auto window = platform::get_window(app, PILL);
    if (!window) {
        restart_application(app, "Pill window is gone; restarting Zelvon");
        return {};
    }
    show_pill_window(app, *window);
    return {};
}

Result<void> hide_pill(AppHandle app) {
    // The stored rectangles and flags survive hiding; the next show starts from an empty region
    // all the same.
    if (auto window = platform::get_window(app, PILL)) (void)platform::hide(*window);
    return {};
}

// The one pill command that changes the window while holding the pill-state lock.
Result<std::string> open_pill_flyout(AppHandle app) {
    auto state = PILL_STATE.lock_or_die("PILL_STATE");
    state->flyout_open = true;
    if (auto window = platform::get_window(app, PILL)) (void)platform::set_focusable(*window, true);
    return std::string(state->dock_preset);
}

Result<void> close_pill_flyout(AppHandle app) {
    // The lock lasts for this statement only, so the window call below runs without it.
    PILL_STATE.lock_or_die("PILL_STATE")->flyout_open = false;
    if (auto window = platform::get_window(app, PILL)) (void)platform::set_focusable(*window, false);
    return {};
}

Result<void> set_pill_expanded(bool expanded) {
    PILL_STATE.lock_or_die("PILL_STATE")->expanded = expanded;
    return {};
}

Result<void> set_cursor_passthrough(AppHandle app, bool ignore) {
    auto window = platform::get_window(app, PILL);
    // Without a window the flag stays unchanged. The watcher's hover check runs only while it is
    // true, and clears it when the cursor reaches an interactive part.
    if (!window) return {};
    (void)platform::set_ignore_cursor_events(*window, ignore);
    CURSOR_PASSTHROUGH.exchange(ignore);
    return {};
}

Result<void> set_pill_interaction_regions(AppHandle app, std::vector<InteractionRect> regions,
                                          std::vector<InteractionRect> visual_regions,
                                          double viewport_width, double viewport_height) {
    if (DOCK_DRAG_ACTIVE.load()) return {};
    // Stored at once and without the viewport check that the visual rectangles must pass. An empty
    // list brings the built-in shapes back into use.
    PILL_STATE.lock_or_die("PILL_STATE")->interaction_regions = std::move(regions);
    auto window = platform::get_window(app, PILL);
    if (!window) return {};
    // The closure owns its window handle and rectangles, since it may run after this command has
    // returned.
    auto handed = platform::run_on_main(app, [window = *window, visual = std::move(visual_regions),
                                              viewport_width, viewport_height] {
        apply_visual_regions(window, visual, viewport_width, viewport_height);
    });
    // Only a failed hand-over to the main thread is reported; a report that apply_visual_regions
    // rejects still returns success.
    if (!handed) return platform::err(handed.error());
    return {};
}

}  // namespace zelvon::shell

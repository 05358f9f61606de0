// Window placement and regions on the simulated desktop.
#include "platform/sim/sim_native.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace zelvon::sim {
namespace {

constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr int NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;

using Rects = std::vector<platform::NativeRect>;

struct Native {
    // Only live handles are here. Handing a region to a window or deleting it removes the entry,
    // which is why live_regions can simply return the size.
    std::map<platform::Region, Rects> regions;
    // Starts above zero because 0 is what a failed creation returns and what set_window_region
    // takes as "no region".
    platform::Region next_region = 0x1000;
    std::size_t foreign_deletes = 0;
    // Successful creations left before the one that fails; a negative value switches the countdown
    // off.
    int create_failure_in = -1;
    // Moves still to be displaced: 0 is off, a positive count runs down, and a negative one
    // displaces moves without limit.
    int displaced = 0;
    std::int32_t dx = 0, dy = 0;
};

Native& native() {
    static Native n;
    return n;
}

const ResetHook reset_native([] { native() = Native{}; });

// Left and top edges are inside, right and bottom edges outside, so rectangles that share an edge
// share no point.
bool contains(const Rects& rects, double x, double y) {
    return std::any_of(rects.begin(), rects.end(), [&](const platform::NativeRect& r) {
        return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
    });
}

// Cuts the plane along every edge of both sets and keeps the cells the mode keeps,
// joined along each band: exact for any mode, and only used for the rarer ones.
template <class Keep>
Rects decompose(const Rects& a, const Rects& b, Keep keep) {
    // No edge of either set crosses a cell of this grid, so one test at the centre decides the
    // whole cell. With a = 0..10 and b = 5..15 across the same band, xs is 0, 5, 10, 15: And keeps
    // 5..10, Diff keeps 0..5, and Xor keeps 0..5 and 10..15.
    std::vector<std::int32_t> xs, ys;
    for (const Rects* set : {&a, &b})
        for (const auto& r : *set) {
            xs.insert(xs.end(), {r.left, r.right});
            ys.insert(ys.end(), {r.top, r.bottom});
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Rects out;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        // Adding as double avoids integer overflow and keeps the half: a cell from 0 to 1 is
        // tested at 0.5, clear of both edges.
        const double cy = (static_cast<double>(ys[j]) + ys[j + 1]) / 2;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const double cx = (static_cast<double>(xs[i]) + xs[i + 1]) / 2;
            if (!keep(contains(a, cx, cy), contains(b, cx, cy))) continue;
            // A kept cell extends the previous rectangle only when it is in the same band and
            // starts where that one ends. Bands are not joined vertically, so a shape spanning two
            // bands stays two rectangles.
            if (!out.empty() && out.back().top == ys[j] && out.back().right == xs[i])
                out.back().right = xs[i + 1];
            else
                out.push_back({xs[i], ys[j], xs[i + 1], ys[j + 1]});
        }
    }
    return out;
}

int kind(const Rects& rects) {
    // The answer follows the number of stored rectangles, so it depends on how a result was cut up
    // as well as on its shape.
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

void displace_moves(int times, std::int32_t dx, std::int32_t dy) {
    Guard g(mutex());
    native().displaced = times;
    native().dx = dx;
    native().dy = dy;
}

void fail_region_create_after(int successes) {
    Guard g(mutex());
    native().create_failure_in = successes;
}

std::size_t live_regions() {
    Guard g(mutex());
    return native().regions.size();
}

std::size_t foreign_region_deletes() {
    Guard g(mutex());
    return native().foreign_deletes;
}

std::optional<std::vector<platform::NativeRect>> region_rects(platform::Region region) {
    Guard g(mutex());
    auto it = native().regions.find(region);
    if (it == native().regions.end()) return std::nullopt;
    return it->second;
}

bool region_contains(const SimRegion& region, std::int32_t x, std::int32_t y) {
    // A window with no region set shows everywhere, whereas a set region without rectangles shows
    // nowhere.
    return region.none || contains(region.rects, x, y);
}

}  // namespace zelvon::sim

namespace zelvon::platform {

OsResult<void> set_window_pos(Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, std::uint32_t flags) {
    sim::Guard g(sim::mutex());
    sim::SimWindow* w = sim::window_by_hwnd(hwnd);
    const std::string label = w ? w->spec.label : std::to_string(hwnd);
    // Recorded before the checks below, so attempts that fail are in the log too. A handle that
    // matches no window is logged by its number.
    sim::record("set_window_pos " + label + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                std::to_string(width) + " " + std::to_string(height) + " flags " + std::to_string(flags));
    if (auto code = sim::failure_code("set_window_pos")) return Err{*code};
    if (!w) return Err{sim::ERROR_INVALID_WINDOW_HANDLE};
    auto& n = sim::native();
    if (n.displaced != 0) {
        // Reached only by moves that succeed, so a scripted failure or an unknown window does not
        // use up a displacement.
        if (n.displaced > 0) --n.displaced;
        x += n.dx;
        y += n.dy;
    }
    w->x = x;
    w->y = y;
    // Negative sizes are clamped before the cast, which would otherwise turn -5 into a huge
    // unsigned width.
    w->width = static_cast<std::uint32_t>(std::max(width, 0));
    w->height = static_cast<std::uint32_t>(std::max(height, 0));
    return {};
}

OsResult<NativeRect> get_window_rect(Hwnd hwnd) {
    sim::Guard g(sim::mutex());
    if (auto code = sim::failure_code("get_window_rect")) return Err{*code};
    sim::SimWindow* w = sim::window_by_hwnd(hwnd);
    if (!w) return Err{sim::ERROR_INVALID_WINDOW_HANDLE};
    // The 64-bit sum stays signed for a window left of the origin: x -100 with width 300 gives a
    // right edge of 200.
    return NativeRect{w->x, w->y, static_cast<std::int32_t>(w->x + static_cast<std::int64_t>(w->width)),
                      static_cast<std::int32_t>(w->y + static_cast<std::int64_t>(w->height))};
}

Region create_rect_region(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    sim::Guard g(sim::mutex());
    // The named switch comes before the countdown, so a creation it fails does not count towards
    // fail_region_create_after.
    if (sim::failure("create_rect_region")) return 0;
    auto& n = sim::native();
    // With a countdown of 2, two calls see 2 and 1 and go on; the third sees 0, fails and leaves
    // -1, so later calls succeed again.
    if (n.create_failure_in >= 0 && n.create_failure_in-- == 0) return 0;
    sim::Rects rects;
    // Like the system, the corners are normalised and an empty rectangle is an empty region.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // An empty rectangle still gets a live handle, which its creator has to delete or hand over
    // like any other.
    if (left < right && top < bottom) rects.push_back({left, top, right, bottom});
    // Handles are not reused until a reset, so a stale one stays unknown and delete_region can
    // count it as foreign.
    const Region r = n.next_region++;
    n.regions.emplace(r, std::move(rects));
    return r;
}

int combine_region(Region dest, Region a, Region b, CombineMode mode) {
    sim::Guard g(sim::mutex());
    if (sim::failure("combine_region")) return REGION_ERROR;
    auto& regions = sim::native().regions;
    auto d = regions.find(dest), ia = regions.find(a);
    // The destination must already be a live region; combining replaces its contents and creates
    // no handle.
    if (d == regions.end() || ia == regions.end()) return REGION_ERROR;
    // Copy returns before b is looked up, so b need not be a valid handle in this mode.
    if (mode == CombineMode::Copy) {
        d->second = ia->second;
        return sim::kind(d->second);
    }
    auto ib = regions.find(b);
    if (ib == regions.end()) return REGION_ERROR;
    // Built apart from the inputs because dest may be the same region as a or b, and both must
    // stay intact until the result is complete.
    sim::Rects result;
    switch (mode) {
        case CombineMode::Or:
            // A union kept as overlapping rectangles is still the exact point set.
            result = ia->second;
            result.insert(result.end(), ib->second.begin(), ib->second.end());
            break;
        case CombineMode::And:
            result = sim::decompose(ia->second, ib->second, [](bool x, bool y) { return x && y; });
            break;
        case CombineMode::Xor:
            result = sim::decompose(ia->second, ib->second, [](bool x, bool y) { return x != y; });
            break;
        case CombineMode::Diff:
            result = sim::decompose(ia->second, ib->second, [](bool x, bool y) { return x && !y; });
            break;
        case CombineMode::Copy: break;
    }
    d->second = std::move(result);
    return sim::kind(d->second);
}

OsResult<void> set_window_region(Hwnd hwnd, Region region, bool redraw) {
    sim::Guard g(sim::mutex());
    sim::SimWindow* w = sim::window_by_hwnd(hwnd);
    auto& regions = sim::native().regions;
    auto it = regions.find(region);
    // The rectangle count is taken here because the rectangles are moved out of the map further
    // down.
    const std::string what = region == 0 ? "none" : it == regions.end() ? "invalid"
                                                  : std::to_string(it->second.size()) + " rects";
    sim::record("set_window_region " + (w ? w->spec.label : std::to_string(hwnd)) + " " + what +
                (redraw ? " redraw" : ""));
    if (auto code = sim::failure_code("set_window_region")) return Err{*code};
    if (!w) return Err{sim::ERROR_INVALID_WINDOW_HANDLE};
    if (region == 0) {
        w->region = sim::SimRegion{};
        return {};
    }
    if (it == regions.end()) return Err{sim::ERROR_INVALID_HANDLE};
    // Ownership passes only on this path. After any error above, the handle is still live and the
    // caller still has to delete it; after success, deleting it counts as a foreign delete.
    w->region = sim::SimRegion{false, std::move(it->second)};
    regions.erase(it);  // the system owns it now
    return {};
}

bool delete_region(Region region) {
    sim::Guard g(sim::mutex());
    // A scripted failure leaves the region live and is not counted as a foreign delete.
    if (sim::failure("delete_region")) return false;
    auto& n = sim::native();
    if (n.regions.erase(region) == 0) {
        ++n.foreign_deletes;
        return false;
    }
    return true;
}

}  // namespace zelvon::platform

/*
 * Checks two pure calculations on the pill's rectangles: whether a point hits the pill, and which
 * physical pixels a logical rectangle covers. Both are table-driven and need no simulated desktop.
 * Points and rectangles are in logical units within the 480 x 500 window, and the scale enters
 * only in the second calculation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "shell/pill_region.hpp"

namespace zelvon::shell {
namespace {

// An empty regions list selects the built-in shape for the preset and the two flags; a filled one
// takes the place of that shape.
struct HitCase {
    const char* name;
    double x, y;
    std::vector<InteractionRect> regions;
    const char* preset;
    bool flyout_open, expanded;
    bool hit;
};

// Edges belong to the shape on both sides. The collapsed bottom shape has corners (208, 458) and
// (272, 488), which both hit, while x = 207 and y = 489 miss. Presets other than the left and
// right names, including "Left" with a capital, use the bottom shape.
TEST(PillHitTest, BuiltInShapesAndStoredRectangles) {
    const std::vector<InteractionRect> none;
    // Its far corner is 100 + 50 = 150 by 100 + 20 = 120, so (150, 120) hits and x = 150.01 does
    // not.
    const std::vector<InteractionRect> one{{100, 100, 50, 20}};
    // Comparisons with NaN are false, so a range check has to be written such that false means a
    // miss.
    const double nan = std::nan("");
    const HitCase cases[] = {
        {"collapsed bottom centre", 240, 470, none, "bottom-center", false, false, true},
        {"collapsed bottom left of shape", 207, 470, none, "bottom-center", false, false, false},
        {"collapsed bottom below shape", 240, 489, none, "bottom-center", false, false, false},
        {"collapsed bottom corner is inclusive", 208, 458, none, "bottom-center", false, false, true},
        {"collapsed bottom far corner", 272, 488, none, "bottom-center", false, false, true},
        {"same point docked left", 240, 470, none, "left-center", false, false, false},
        {"collapsed left", 12, 218, none, "left-center", false, false, true},
        {"collapsed kiri", 42, 282, none, "kiri", false, false, true},
        {"collapsed right", 438, 250, none, "right-center", false, false, true},
        {"collapsed kanan outside", 437, 250, none, "kanan", false, false, false},
        {"capital Left uses bottom", 240, 470, none, "Left", false, false, true},
        {"center uses bottom", 240, 470, none, "center", false, false, true},
        {"top-center uses bottom", 240, 470, none, "top-center", false, false, true},
        {"empty preset uses bottom", 240, 470, none, "", false, false, true},
        {"expanded bottom", 100, 440, none, "bottom-center", false, true, true},
        {"expanded bottom outside", 99, 440, none, "bottom-center", false, true, false},
        {"expanded left", 65, 370, none, "left", false, true, true},
        {"expanded right", 414, 200, none, "right", false, true, false},
        {"flyout bottom", 60, 50, none, "bottom-center", true, false, true},
        {"flyout right", 468, 450, none, "right", true, false, true},
        {"flyout left outside", 421, 100, none, "left", true, false, false},
        {"flyout decides before expanded", 60, 60, none, "bottom-center", true, true, true},
        {"expanded shape is not the flyout's", 60, 60, none, "bottom-center", false, true, false},
        {"stored rectangle edge", 150, 120, one, "bottom-center", false, false, true},
        {"stored rectangle origin", 100, 100, one, "bottom-center", false, false, true},
        {"stored rectangles replace built-in shapes", 240, 470, one, "bottom-center", false, false, false},
        {"just outside stored rectangle", 150.01, 110, one, "bottom-center", false, false, false},
        {"NaN never hits a shape", nan, 470, none, "bottom-center", false, false, false},
        {"NaN never hits a rectangle", 120, nan, one, "bottom-center", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hit_test_pill(c.x, c.y, c.regions, c.preset, c.flyout_open, c.expanded), c.hit);
    }
}

struct RectCase {
    InteractionRect rect;
    double scale;
    platform::NativeRect expected;
};

// The far edge is scaled from origin plus size, not from the size alone. For x = 0.5 and width
// 99.2 at 1.25 that gives 124.625, rounded up to 125; the scaled width alone would be 124 and cut
// off the last, partly covered column. Negative origins round down too, -1.5 to -2. Edges beyond
// 32 bits saturate and a NaN edge becomes 0, so such a rectangle may end up with no width.
TEST(PillRegionRects, EdgesFromOriginAndFarEdge) {
    const RectCase cases[] = {
        {{0.5, 0.5, 99.2, 40.1}, 1.25, {0, 0, 125, 51}},
        {{10.3, 0, 20, 8}, 1.25, {12, 0, 38, 10}},
        {{0, 0, 480, 500}, 1.0, {0, 0, 480, 500}},
        {{-1.5, -0.2, 1, 1}, 1.0, {-2, -1, 0, 1}},
        {{0, 0, 1e12, 1e12}, 1.0, {0, 0, 2147483647, 2147483647}},
        {{-1e12, 0, 1, 1}, 1.0, {-2147483647 - 1, 0, -2147483647 - 1, 1}},
        {{std::nan(""), 0, 10, 10}, 1.5, {0, 0, 0, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rect.x << ',' << c.rect.y << ' ' << c.rect.width << 'x'
                                        << c.rect.height << " @" << c.scale);
        EXPECT_EQ(physical_rect(c.rect, c.scale), c.expected);
    }
}

}  // namespace
}  // namespace zelvon::shell

#include <gtest/gtest.h>

#include "platform/sim/sim_native.hpp"

namespace zelvon {
namespace {

using platform::CombineMode;
using platform::NativeRect;

// Every point of the 0..30 square that the rectangles cover, as a bitmap.
std::vector<bool> cover(const std::vector<NativeRect>& rects) {
    sim::SimRegion r{false, rects};
    std::vector<bool> out;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) out.push_back(sim::region_contains(r, x, y));
    return out;
}

TEST(SimRegions, CombineModesAreExactPointSets) {
    sim::reset();
    struct Case {
        CombineMode mode;
        bool (*keep)(bool, bool);
    } cases[] = {
        {CombineMode::Or, [](bool a, bool b) { return a || b; }},
        {CombineMode::And, [](bool a, bool b) { return a && b; }},
        {CombineMode::Xor, [](bool a, bool b) { return a != b; }},
        {CombineMode::Diff, [](bool a, bool b) { return a && !b; }},
        {CombineMode::Copy, [](bool a, bool) { return a; }},
    };
    const NativeRect ra{0, 0, 20, 10}, rb{10, 5, 25, 25};
    const auto ca = cover({ra}), cb = cover({rb});
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto a = platform::create_rect_region(ra.left, ra.top, ra.right, ra.bottom);
        auto b = platform::create_rect_region(rb.right, rb.bottom, rb.left, rb.top);  // corners swapped
        auto d = platform::create_rect_region(0, 0, 0, 0);
        EXPECT_NE(platform::combine_region(d, a, b, c.mode), platform::REGION_ERROR);
        const auto got = cover(*sim::region_rects(d));
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], c.keep(ca[i], cb[i])) << "point " << i;
        for (auto r : {a, b, d}) EXPECT_TRUE(platform::delete_region(r));
    }
    EXPECT_EQ(sim::live_regions(), 0u);
    EXPECT_EQ(platform::combine_region(1, 2, 3, CombineMode::Or), platform::REGION_ERROR);
    EXPECT_FALSE(platform::delete_region(42));
    EXPECT_EQ(sim::foreign_region_deletes(), 1u);
}

TEST(SimRegions, AWindowOwnsTheRegionItIsGiven) {
    sim::reset();
    platform::WindowSpec spec;
    spec.label = "main";
    auto hwnd = sim::add_window(spec).hwnd;
    auto r = platform::create_rect_region(1, 2, 3, 4);
    ASSERT_TRUE(platform::set_window_region(hwnd, r, true).ok());
    EXPECT_EQ(sim::window("main")->region.rects, (std::vector<NativeRect>{{1, 2, 3, 4}}));
    EXPECT_EQ(sim::live_regions(), 0u);
    // A region the system already owns cannot be handed over again.
    EXPECT_EQ(platform::set_window_region(hwnd, r, true).error(), 6u);
    EXPECT_EQ(platform::set_window_region(0xbad, 0, true).error(), 1400u);
    ASSERT_TRUE(platform::set_window_region(hwnd, 0, true).ok());
    EXPECT_TRUE(sim::window("main")->region.none);
}

}  // namespace
}  // namespace zelvon

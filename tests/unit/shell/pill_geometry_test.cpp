#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/pill_geometry.hpp"

namespace zelvon::shell {
namespace {

struct PositionCase {
    const char* preset;
    std::int32_t wx, wy, ww, wh;
    double s;
    PillPosition expected;
};

TEST(PillPosition, PresetsOnWorkAreas) {
    const PositionCase cases[] = {
        // 1920 x 1040 at the origin, scale 1
        {"bottom-center", 0, 0, 1920, 1040, 1.0, {720, 536}},
        {"left-center", 0, 0, 1920, 1040, 1.0, {4, 270}},
        {"right-center", 0, 0, 1920, 1040, 1.0, {1436, 270}},
        {"center", 0, 0, 1920, 1040, 1.0, {720, 270}},
        {"top-center", 0, 0, 1920, 1040, 1.0, {720, 536}},
        // a second monitor at 1.5: 720 x 750 with a margin of 6
        {"bottom-center", 1920, 0, 2560, 1392, 1.5, {2840, 636}},
        {"left-center", 1920, 0, 2560, 1392, 1.5, {1926, 321}},
        {"right-center", 1920, 0, 2560, 1392, 1.5, {3754, 321}},
        // aliases, and near misses that fall back to the bottom
        {"kiri", 0, 0, 1920, 1040, 1.0, {4, 270}},
        {"left", 0, 0, 1920, 1040, 1.0, {4, 270}},
        {"kanan", 0, 0, 1920, 1040, 1.0, {1436, 270}},
        {"right", 0, 0, 1920, 1040, 1.0, {1436, 270}},
        {"tengah", 0, 0, 1920, 1040, 1.0, {720, 270}},
        {"Left", 0, 0, 1920, 1040, 1.0, {720, 536}},
        {"left-center ", 0, 0, 1920, 1040, 1.0, {720, 536}},
        {"", 0, 0, 1920, 1040, 1.0, {720, 536}},
        // a work area narrower than the pill: leftover -3 truncates to -1
        {"bottom-center", 0, 0, 477, 1040, 1.0, {-1, 536}},
        {"center", 0, 0, 477, 1040, 1.0, {-1, 270}},
        // monitors left of and above the primary
        {"right-center", -1920, -200, 1920, 1040, 1.0, {-484, 70}},
        // 1.125: 540 x 563, margin 5 (562.5 and 4.5 go up)
        {"bottom-center", 0, 0, 1920, 1040, 1.125, {690, 1040 - 563 - 5}},
        {"left-center", 0, 0, 1920, 1040, 1.125, {5, (1040 - 563) / 2}},
        // 0.875: 420 x 438, margin 4
        {"right-center", 0, 0, 1920, 1040, 0.875, {1920 - 420 - 4, (1040 - 438) / 2}},
        {"bottom-center", 0, 0, 1920, 1040, 0.875, {750, 1040 - 438 - 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.preset << "\" " << c.ww << 'x' << c.wh << " @" << c.s);
        EXPECT_EQ(compute_pill_position(c.preset, c.wx, c.wy, c.ww, c.wh, c.s), c.expected);
    }
}

TEST(PillPosition, ScaledLengthsRoundHalvesAwayAndSaturate) {
    EXPECT_EQ(scaled_length(480, 1.125), 540);
    EXPECT_EQ(scaled_length(500, 1.125), 563);
    EXPECT_EQ(scaled_length(4, 1.125), 5);
    EXPECT_EQ(scaled_length(500, 0.875), 438);
    EXPECT_EQ(scaled_length(4, 0.875), 4);
    EXPECT_EQ(scaled_length(-4, 1.125), -5);
    EXPECT_EQ(scaled_length(480, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(scaled_length(480, 1e300), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(scaled_length(480, -1e300), std::numeric_limits<std::int32_t>::min());
}

TEST(PillPosition, HugeWorkAreasSaturateInsteadOfOverflowing) {
    const auto max = std::numeric_limits<std::int32_t>::max();
    const auto p = compute_pill_position("right", max - 10, 0, max, 1000, 1.0);
    EXPECT_EQ(p.x, max);
    const auto nan = compute_pill_position("center", 0, 0, 1000, 1000, std::nan(""));
    EXPECT_EQ(nan, (PillPosition{500, 500}));
}

TEST(PillPosition, SaturatingTruncation) {
    EXPECT_EQ(saturating_i32(12.99), 12);
    EXPECT_EQ(saturating_i32(-12.99), -12);
    EXPECT_EQ(saturating_i32(3e9), 2147483647);
    EXPECT_EQ(saturating_i32(-3e9), -2147483647 - 1);
    EXPECT_EQ(saturating_i32(std::numeric_limits<double>::infinity()), 2147483647);
    EXPECT_EQ(saturating_i32(std::nan("")), 0);
}

struct EdgeCase {
    const char* name;
    std::int32_t window_x, window_y;
    platform::MonitorGeometry monitor;
    const char* expected;
};

platform::MonitorGeometry monitor_at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                                     double s) {
    return {x, y, w, h, x, y, w, h - 40, s};
}

TEST(NearestEdge, MeasuresFromThePillsOwnMonitor) {
    const EdgeCase cases[] = {
        // docked right-center on a monitor left of the primary
        {"right on negative monitor", -484, 270, monitor_at(-1920, 0, 1920, 1080, 1.0), "right-center"},
        // docked bottom-center on a monitor right of the primary
        {"bottom on second monitor", 1920 + 720, 536, monitor_at(1920, 0, 1920, 1080, 1.0), "bottom-center"},
        {"left", 4, 290, monitor_at(0, 0, 1920, 1080, 1.0), "left-center"},
        {"top", 720, 10, monitor_at(0, 0, 1920, 1080, 1.0), "top-center"},
        // centre 300 from the bottom and 300 from the left: bottom wins the tie
        {"bottom-left tie", 60, 1080 - 300 - 250, monitor_at(0, 0, 1920, 1080, 1.0), "bottom-center"},
        // centre as far from the top as from the left: top wins over left
        {"top-left tie", 60, 50, monitor_at(0, 0, 1920, 1080, 1.0), "top-center"},
        // at 1.5 the distances are logical: 2560 x 1440 is 1706.7 x 960 logical
        {"scaled right", 3754, 321, monitor_at(1920, 0, 2560, 1440, 1.5), "right-center"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearest_edge_preset(c.window_x, c.window_y, c.monitor), c.expected);
    }
}

}  // namespace
}  // namespace zelvon::shell

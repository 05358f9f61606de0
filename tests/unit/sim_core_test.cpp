#include <gtest/gtest.h>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon {
namespace {

TEST(SimCore, FailureSwitchCountsDownAndClears) {
    sim::reset();
    sim::fail("op", "boom", 2);
    EXPECT_EQ(sim::failure("op"), "boom");
    EXPECT_EQ(sim::failure("op"), "boom");
    EXPECT_EQ(sim::failure("op"), std::nullopt);
    sim::fail_code("code", 1400);
    EXPECT_EQ(sim::failure("code"), "Invalid window handle. (os error 1400)");
    EXPECT_EQ(sim::failure_code("code"), 1400u);
    sim::reset();
    EXPECT_EQ(sim::failure("code"), std::nullopt);
}

TEST(SimCore, ClockMovesOnlyWhenTold) {
    sim::reset();
    auto t0 = platform::now();
    EXPECT_EQ(platform::now(), t0);
    platform::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(platform::now() - t0, std::chrono::milliseconds(20));
}

TEST(SimCore, PumpRunsNestedPosts) {
    sim::reset();
    std::vector<int> order;
    sim::post([&] {
        order.push_back(1);
        sim::post([&] { order.push_back(3); });
    });
    sim::post([&] { order.push_back(2); });
    EXPECT_EQ(sim::pump(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace zelvon

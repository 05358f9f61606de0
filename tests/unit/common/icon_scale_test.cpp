// Icons at the sizes a monitor's DPI asks for.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/common/icon_scale.hpp"

namespace zp = zelvon::platform;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

std::vector<std::uint8_t> image(const std::vector<Pixel>& pixels) {
    std::vector<std::uint8_t> out;
    for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Pixel at(const std::vector<std::uint8_t>& img, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.data() + (std::size_t{y} * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

constexpr Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClearGreen{0, 255, 0, 0};

}  // namespace

TEST(IconScale, WholeFactorsRepeatEachPixelExactly) {
    // A 2 x 2 checker at 200 % and 300 %: every pixel keeps its colour, edges stay sharp.
    const auto src = image({kRed, kBlue, kBlue, kClearGreen});
    for (std::uint32_t factor : {1u, 2u, 3u}) {
        const std::uint32_t n = 2 * factor;
        const auto out = zp::scale_rgba(src.data(), src.size(), 2, 2, n, n);
        ASSERT_EQ(out.size(), std::size_t{n} * n * 4);
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                const Pixel want = at(src, 2, x / factor, y / factor);
                const Pixel got = at(out, n, x, y);
                EXPECT_EQ(got[3], want[3]) << factor << " " << x << "," << y;
                if (want[3]) {
                    EXPECT_EQ(got, want) << factor << " " << x << "," << y;
                }
            }
    }
}

TEST(IconScale, TransparentPixelsLendNoColour) {
    // 150 %: the middle pixel of three covers half of an opaque red and half of a clear
    // green one; it is half-covered red, with no green in it.
    const auto src = image({kRed, kClearGreen});
    const auto out = zp::scale_rgba(src.data(), src.size(), 2, 1, 3, 1);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(at(out, 3, 0, 0), kRed);
    EXPECT_EQ(at(out, 3, 1, 0), (Pixel{255, 0, 0, 128}));
    EXPECT_EQ(at(out, 3, 2, 0)[3], 0);
}

TEST(IconScale, ReductionAveragesTheCoveredArea) {
    const auto src = image({kRed, kBlue, kBlue, kRed});
    const auto out = zp::scale_rgba(src.data(), src.size(), 2, 2, 1, 1);
    EXPECT_EQ(at(out, 1, 0, 0), (Pixel{128, 0, 128, 255}));
}

TEST(IconScale, RefusesWhatItCannotRead) {
    const auto src = image({kRed});
    EXPECT_TRUE(zp::scale_rgba(src.data(), src.size(), 2, 2, 4, 4).empty()) << "shorter than 2 x 2";
    EXPECT_TRUE(zp::scale_rgba(src.data(), src.size(), 1, 1, 0, 4).empty());
    EXPECT_TRUE(zp::scale_rgba(nullptr, 0, 1, 1, 4, 4).empty());
}

/*
 * Resizes a picture by mapping each output pixel back to a rectangle of source pixels and
 * averaging what lies under it. The overlaps helper runs once per axis, nested, and the product of
 * the two lengths is the weight of a source pixel.
 */
#include "platform/common/icon_scale.hpp"

#include <algorithm>
#include <cmath>

namespace zelvon::platform {
namespace {

// The source pixels under [from, to) along one axis, with the length of each overlap.
template <class F>
void overlaps(double from, double to, std::uint32_t limit, F visit) {
    const auto first = static_cast<std::uint32_t>(std::floor(from));
    // The limit keeps a rounding error in the upper edge from reading past the last pixel. From 3
    // pixels to 2, the first output covers 0 to 1.5: pixel 0 weighs 1, pixel 1 weighs 0.5.
    for (std::uint32_t i = first; i < limit && i < to; ++i) {
        const double w = std::min<double>(i + 1, to) - std::max<double>(i, from);
        if (w > 0) visit(i, w);
    }
}

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::vector<std::uint8_t> scale_rgba(const std::uint8_t* rgba, std::size_t size, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height) {
    if (!rgba || width == 0 || height == 0 || out_width == 0 || out_height == 0 ||
        size < std::size_t{width} * height * 4)
        return {};
    std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 4);
    const double sx = static_cast<double>(width) / out_width, sy = static_cast<double>(height) / out_height;
    for (std::uint32_t y = 0; y < out_height; ++y)
        for (std::uint32_t x = 0; x < out_width; ++x) {
            double area = 0, alpha = 0, r = 0, g = 0, b = 0;
            overlaps(y * sy, (y + 1) * sy, height, [&](std::uint32_t py, double wy) {
                overlaps(x * sx, (x + 1) * sx, width, [&](std::uint32_t px, double wx) {
                    const std::uint8_t* p = rgba + (std::size_t{py} * width + px) * 4;
                    // Colours are summed times alpha, so they are divided by the alpha sum below,
                    // not by the area.
                    const double w = wx * wy, a = p[3] * w;
                    area += w;
                    alpha += a;
                    r += p[0] * a;
                    g += p[1] * a;
                    b += p[2] * a;
                });
            });
            std::uint8_t* q = out.data() + (std::size_t{y} * out_width + x) * 4;
            // A fully transparent pixel keeps the zeros the vector was filled with, which also
            // avoids dividing by zero.
            if (alpha > 0) {
                q[0] = channel(r / alpha);
                q[1] = channel(g / alpha);
                q[2] = channel(b / alpha);
            }
            q[3] = area > 0 ? channel(alpha / area) : 0;
        }
    return out;
}

}  // namespace zelvon::platform

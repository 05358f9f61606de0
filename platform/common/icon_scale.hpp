#pragma once
// An icon's picture at the size a screen asks for: the system wants its small and large
// icons in sizes that follow the monitor's DPI (16 pixels at 100 %, 24 at 150 %, 32 at 200 %).
#include <cstdint>
#include <vector>

namespace zelvon::platform {

// RGBA rows from the top, straight alpha, resized by area: each pixel is the mean of the
// source area it covers, its colour weighted by alpha so that transparent pixels give none.
// An enlargement by a whole factor repeats each pixel exactly, so a pixel-drawn icon stays
// sharp. Empty when either size is 0 or `rgba` is shorter than the source size.
std::vector<std::uint8_t> scale_rgba(const std::uint8_t* rgba, std::size_t size, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height);

}  // namespace zelvon::platform

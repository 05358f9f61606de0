/*
 * Turns RGBA pixels into a Windows icon. The image is scaled if its size differs, then copied into
 * a 32-bit colour bitmap while a one-bit mask is built from its alpha. Both bitmaps are temporary:
 * the system copies them into the icon, which is the only handle left to the caller. The size
 * helpers supply the pixel sizes for a given DPI.
 */
#include "platform/windows/icons.hpp"

#include "platform/common/icon_scale.hpp"

#include <vector>

namespace zelvon::windows_desktop {

HICON icon_from_rgba(const platform::Icon& icon, int size) {
    if (size <= 0 || size > 1024) return nullptr;
    const auto n = static_cast<std::uint32_t>(size);
    // Stays empty when the image already has the right size, so its own bytes are used without a
    // copy.
    std::vector<std::uint8_t> rgba = icon.width == n && icon.height == n
                                         ? std::vector<std::uint8_t>()
                                         : platform::scale_rgba(icon.rgba, icon.size, icon.width, icon.height, n, n);
    const std::uint8_t* px = rgba.empty() ? icon.rgba : rgba.data();
    if (!px || (rgba.empty() && icon.size < std::size_t{n} * n * 4)) return nullptr;
    BITMAPV5HEADER bi{};
    bi.bV5Size = sizeof(bi);
    bi.bV5Width = size;
    bi.bV5Height = -size;  // rows from the top
    bi.bV5Planes = 1;
    bi.bV5BitCount = 32;
    bi.bV5Compression = BI_BITFIELDS;
    // Stored little-endian, these masks put blue in the first byte and alpha in the last, which is
    // why the loop below swaps red and blue.
    bi.bV5RedMask = 0x00FF0000;
    bi.bV5GreenMask = 0x0000FF00;
    bi.bV5BlueMask = 0x000000FF;
    bi.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!color || !bits) {
        if (color) DeleteObject(color);
        return nullptr;
    }
    // Monochrome rows are padded to 16 bits; a set bit is a pixel the mask leaves out.
    const std::size_t stride = ((n + 15) / 16) * 2;
    // For a width of 20 each row takes 4 bytes, so the mask has 80.
    std::vector<std::uint8_t> mask_bits(stride * n, 0);
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::size_t i = std::size_t{y} * n + x;
            out[i * 4 + 0] = px[i * 4 + 2];
            out[i * 4 + 1] = px[i * 4 + 1];
            out[i * 4 + 2] = px[i * 4 + 0];
            out[i * 4 + 3] = px[i * 4 + 3];
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte.
            if (px[i * 4 + 3] == 0) mask_bits[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    HBITMAP mask = CreateBitmap(size, size, 1, 1, mask_bits.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON h = mask ? CreateIconIndirect(&info) : nullptr;
    DeleteObject(color);
    if (mask) DeleteObject(mask);
    return h;
}

int small_icon_size(UINT dpi) { return GetSystemMetricsForDpi(SM_CXSMICON, dpi); }
int large_icon_size(UINT dpi) { return GetSystemMetricsForDpi(SM_CXICON, dpi); }

}  // namespace zelvon::windows_desktop

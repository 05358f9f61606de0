// Window placement and window regions on the system's own calls; any thread.
#include "zelvon/platform/native.hpp"

#include <windows.h>

namespace zelvon::platform {
namespace {

HWND as_hwnd(Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
HRGN as_region(Region r) { return reinterpret_cast<HRGN>(static_cast<std::uintptr_t>(r)); }
Region from_region(HRGN r) { return static_cast<Region>(reinterpret_cast<std::uintptr_t>(r)); }

// The failure's code, never 0: a call can fail without setting one.
std::uint32_t last_error() {
    const DWORD e = GetLastError();
    return e ? e : ERROR_INVALID_PARAMETER;
}

}  // namespace

OsResult<void> set_window_pos(Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                              std::uint32_t flags) {
    SetLastError(0);
    if (!SetWindowPos(as_hwnd(hwnd), nullptr, x, y, width, height, flags)) return Err{last_error()};
    return {};
}

OsResult<NativeRect> get_window_rect(Hwnd hwnd) {
    RECT r;
    SetLastError(0);
    if (!GetWindowRect(as_hwnd(hwnd), &r)) return Err{last_error()};
    return NativeRect{r.left, r.top, r.right, r.bottom};
}

Region create_rect_region(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return from_region(CreateRectRgn(left, top, right, bottom));
}

int combine_region(Region dest, Region a, Region b, CombineMode mode) {
    return CombineRgn(as_region(dest), as_region(a), as_region(b), static_cast<int>(mode));
}

OsResult<void> set_window_region(Hwnd hwnd, Region region, bool redraw) {
    // The shell's shapes are drawn in client coordinates and a window region is in window
    // coordinates: they differ by the sizing frame a resizable window keeps.
    POINT client{0, 0};
    RECT window;
    if (region != 0 && ClientToScreen(as_hwnd(hwnd), &client) && GetWindowRect(as_hwnd(hwnd), &window))
        OffsetRgn(as_region(region), client.x - window.left, client.y - window.top);
    SetLastError(0);
    if (!SetWindowRgn(as_hwnd(hwnd), as_region(region), redraw ? TRUE : FALSE)) return Err{last_error()};
    return {};
}

bool delete_region(Region region) { return region != 0 && DeleteObject(as_region(region)) != 0; }

}  // namespace zelvon::platform

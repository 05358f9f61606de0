#pragma once
// Windows' own window and input concepts, kept so the shell's logic reads as it
// would against Win32: window handles as numbers, regions, SetWindowPos,
// GetAsyncKeyState, the cursor and the foreground window.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "zelvon/platform/result.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::platform {

using Hwnd = std::uint64_t;
using Region = std::uint64_t;  // HRGN-like; 0 is none

struct NativeRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const NativeRect&) const = default;
};
struct Point {
    std::int32_t x = 0, y = 0;
};

// ---- placement ----
inline constexpr std::uint32_t SWP_NOZORDER = 0x0004;
inline constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
OsResult<void> set_window_pos(Hwnd hwnd, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, std::uint32_t flags);
OsResult<NativeRect> get_window_rect(Hwnd hwnd);

// ---- regions ----
enum class CombineMode { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };
inline constexpr int REGION_ERROR = 0;
// CreateRectRgn: 0 on failure.
Region create_rect_region(std::int32_t left, std::int32_t top, std::int32_t right,
                          std::int32_t bottom);
// CombineRgn: the region kind, or REGION_ERROR.
int combine_region(Region dest, Region a, Region b, CombineMode mode);
// SetWindowRgn: on success the system owns `region`; `region` 0 removes the region.
OsResult<void> set_window_region(Hwnd hwnd, Region region, bool redraw);
bool delete_region(Region region);

// ---- cursor and keys ----
OsResult<Point> get_cursor_pos();
// GetAsyncKeyState: the most significant bit is set while the key is down.
std::int16_t get_async_key_state(int vk);
inline bool key_down(int vk) { return (static_cast<std::uint16_t>(get_async_key_state(vk)) & 0x8000u) != 0; }
// The primary button's virtual key: VK_LBUTTON, or VK_RBUTTON while the user has swapped
// the buttons (SM_SWAPBUTTON); GetAsyncKeyState reads the buttons as they are built.
int primary_mouse_button();
// Whether GetAsyncKeyState tells the keys as they are now. Not while the focus is in a
// window of a process of higher integrity (or on a desktop other than ours): every key
// then reads up, held or not.
bool key_states_readable();

// Blocks the calling thread (not the main thread) until a key, a mouse button or the
// pointer may have changed, an application window or a monitor may have changed (place,
// size, scale, visibility, work area), wake_input_waiters() is called, or `deadline`
// passes (none: no deadline). Input, a change or a wake that came since the thread's
// previous wait returns it at once. It may return early; the caller reads again.
void wait_for_input(std::optional<Instant> deadline);
// Returns every thread's wait_for_input in progress, and makes the next one of a
// thread not waiting now return at once. Any thread.
void wake_input_waiters();

// MonitorFromPoint with MONITOR_DEFAULTTONEAREST: the monitor holding the point, or
// the nearest one; 0 only when there is no monitor at all.
using Hmonitor = std::uint64_t;
Hmonitor monitor_from_point_nearest(Point pt);

inline constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
inline constexpr int VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B;
inline constexpr int VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_VOLUME_MUTE = 0xAD;

// ---- foreground window and processes ----
Hwnd get_foreground_window();  // 0 when none
bool is_window(Hwnd hwnd);
// GetWindowThreadProcessId: the process id, 0 on failure.
std::uint32_t window_process_id(Hwnd hwnd);
// GetWindowTextW into a buffer of `max_units` UTF-16 units (the text is cut to
// max_units - 1 units).
std::u16string window_text(Hwnd hwnd, std::size_t max_units);
// EnumChildWindows: `visit` answers false to stop.
void enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit);
// OpenProcess + QueryFullProcessImageNameW (Win32 path form, `max_units` buffer) +
// CloseHandle: none on failure.
std::optional<std::u16string> process_image_path(std::uint32_t pid, std::size_t max_units);

}  // namespace zelvon::platform

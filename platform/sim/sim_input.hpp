#pragma once
// The simulated desktop's keyboard, cursor, foreground window and the windows and
// processes of other applications, as tests set them. All access under sim::mutex().
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::sim {

// Virtual-key states. The generic Shift, Ctrl and Alt codes read down while either
// side's own code (0xA0 to 0xA5) is down, as on Windows.
void set_key(int vk, bool down);
void set_keys(std::initializer_list<int> down);  // exactly these down
void release_keys();
// The key changes once the simulated clock has moved `after` past now (sleeps
// through the seam move it), so a wait can see a key let go midway.
void schedule_key(int vk, bool down, std::chrono::nanoseconds after);

// The mouse buttons swapped in the system's settings: the primary is then VK_RBUTTON.
void set_buttons_swapped(bool swapped);
// Off: the focus is in a window the keyboard cannot be read through (every key reads up).
void set_key_states_readable(bool readable);

// Physical pixels of the virtual screen; "get_cursor_pos" failure switch (fail_code).
void set_cursor(std::int32_t x, std::int32_t y);
platform::Point cursor();

// The deadlines wait_for_input was asked for, oldest first (none: no deadline), and
// the wakes made. A simulated wait returns at once after a change of keys, cursor or
// a wake; otherwise it moves the clock to its deadline or the next scheduled key.
std::vector<std::optional<platform::Instant>> input_waits();
int input_wakes();

// 0: no window has the focus.
void set_foreground(platform::Hwnd hwnd);
// The focus moves once the simulated clock has moved `after` past now.
void schedule_foreground(platform::Hwnd hwnd, std::chrono::nanoseconds after);

// The application's own windows (sim_app) belong to this process.
inline constexpr std::uint32_t OWN_PROCESS_ID = 4242;

// A window of some process; `parent` 0 for a top-level window.
void add_native_window(platform::Hwnd hwnd, std::uint32_t pid, std::u16string title = u"",
                       platform::Hwnd parent = 0);
// Destroys the window and its descendants.
void close_native_window(platform::Hwnd hwnd);
void set_window_title(platform::Hwnd hwnd, std::u16string title);

// The Win32 path of a process's image; a process without one cannot be opened.
void set_process_image(std::uint32_t pid, std::u16string path);
void remove_process(std::uint32_t pid);

}  // namespace zelvon::sim

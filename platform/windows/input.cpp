// The cursor, key states and the wait for input. Raw input of keyboards and mice,
// received on a thread of its own even while another application has the focus, tells
// waiting pollers that something may have changed.
#include "zelvon/platform/native.hpp"

#include "platform/windows/win_app.hpp"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace zelvon::windows_desktop {
namespace {

struct InputSignal {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t changes = 0;  // input seen and wakes, counted
    bool started = false;
    bool live = false;  // raw input arrives: a wait without deadline can end
};

InputSignal& signal() {
    static InputSignal* s = new InputSignal();  // the input thread outlives static destruction
    return *s;
}

void bump() {
    InputSignal& s = signal();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        ++s.changes;
    }
    s.changed.notify_all();
}

LRESULT CALLBACK input_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INPUT) bump();
    // WM_INPUT must reach the default procedure, which frees the input's data.
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void set_live(bool live) {
    InputSignal& s = signal();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        s.live = live;
        ++s.changes;
    }
    s.changed.notify_all();
}

DWORD WINAPI input_thread(void*) {
    HWND hwnd = create_helper_window(L"ZelvonInputWatch", input_window_proc);
    // Generic desktop page: mouse (2) and keyboard (6), delivered whichever window has the focus.
    RAWINPUTDEVICE devices[2] = {{0x01, 0x02, RIDEV_INPUTSINK, hwnd}, {0x01, 0x06, RIDEV_INPUTSINK, hwnd}};
    if (!hwnd || !RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE))) {
        set_live(false);
        return 0;
    }
    set_live(true);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    set_live(false);
    return 0;
}

// Called with the lock held.
void start_input_thread(InputSignal& s) {
    if (s.started) return;
    s.started = true;
    HANDLE t = CreateThread(nullptr, 64 * 1024, input_thread, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (t) CloseHandle(t);
}

// The integrity level of a process (its mandatory label's RID), none when its token
// cannot be read.
std::optional<DWORD> process_integrity(DWORD pid) {
    const auto info = process_token_information(pid, TokenIntegrityLevel);
    if (info.empty()) return std::nullopt;
    PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(info.data())->Label.Sid;
    const UCHAR n = *GetSidSubAuthorityCount(sid);
    if (n == 0) return std::nullopt;
    return *GetSidSubAuthority(sid, n - 1u);
}

}  // namespace
}  // namespace zelvon::windows_desktop

namespace zelvon::platform {
using namespace zelvon::windows_desktop;

OsResult<Point> get_cursor_pos() {
    POINT p{};
    if (!GetCursorPos(&p)) return Err<std::uint32_t>{GetLastError()};
    return Point{p.x, p.y};
}

std::int16_t get_async_key_state(int vk) { return static_cast<std::int16_t>(GetAsyncKeyState(vk)); }

int primary_mouse_button() { return GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON; }

bool key_states_readable() {
    HWND foreground = GetForegroundWindow();
    if (!foreground) {
        // No foreground window of this desktop: the secure desktop (the elevation prompt,
        // the lock screen) may have the input, which this process cannot open.
        HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
        if (!input) return false;
        CloseDesktop(input);
        return true;
    }
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(foreground, &pid) || pid == GetCurrentProcessId()) return true;
    // The answer for the last foreground window is kept while it stays in front: the
    // pollers ask on every pass. Main and poller threads ask alike.
    static std::mutex cache_mutex;
    static HWND cached_window = nullptr;
    static DWORD cached_pid = 0;
    static bool cached = true;
    {
        std::lock_guard<std::mutex> g(cache_mutex);
        if (foreground == cached_window && pid == cached_pid) return cached;
    }
    static const std::optional<DWORD> mine = process_integrity(GetCurrentProcessId());
    const std::optional<DWORD> theirs = process_integrity(pid);
    const bool readable = mine && theirs && *theirs <= *mine;
    std::lock_guard<std::mutex> g(cache_mutex);
    cached_window = foreground;
    cached_pid = pid;
    cached = readable;
    return readable;
}

void wait_for_input(std::optional<Instant> deadline) {
    thread_local std::uint64_t seen = 0;
    InputSignal& s = signal();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.started) {
        start_input_thread(s);
        // The first wait of the process lets the thread report whether raw input works.
        s.changed.wait_for(lock, std::chrono::seconds(2), [&] { return s.changes != 0; });
    }
    // Without raw input nothing would end the wait: the caller keeps its polling pace.
    if (s.changes == seen && s.live) {
        auto ready = [&] { return s.changes != seen; };
        if (deadline) s.changed.wait_until(lock, *deadline, ready);
        else s.changed.wait(lock, ready);
    }
    seen = s.changes;
}

void wake_input_waiters() { bump(); }

Hmonitor monitor_from_point_nearest(Point pt) {
    return static_cast<Hmonitor>(
        reinterpret_cast<std::uintptr_t>(MonitorFromPoint(POINT{pt.x, pt.y}, MONITOR_DEFAULTTONEAREST)));
}

}  // namespace zelvon::platform

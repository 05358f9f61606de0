// The foreground window, its title, its children and the image of the process owning it.
// The seam comes before <windows.h>, whose macros share some of its names.
#include "zelvon/platform/native.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace zelvon::platform {
namespace {

// The handle passes through uintptr_t because only an integer of pointer width converts to and
// from a pointer without loss.
HWND to_hwnd(Hwnd h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }
Hwnd from_hwnd(HWND h) { return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(h)); }

// The LPARAM carries the address of the caller's std::function. That is valid because
// EnumChildWindows returns only after its last callback. Returning FALSE ends the enumeration
// early.
BOOL CALLBACK visit_child(HWND child, LPARAM p) {
    const auto& visit = *reinterpret_cast<const std::function<bool(Hwnd)>*>(p);
    return visit(from_hwnd(child)) ? TRUE : FALSE;
}

}  // namespace

Hwnd get_foreground_window() { return from_hwnd(GetForegroundWindow()); }

bool is_window(Hwnd hwnd) { return hwnd != 0 && IsWindow(to_hwnd(hwnd)); }

std::uint32_t window_process_id(Hwnd hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(to_hwnd(hwnd), &pid);
    return pid;
}

// The limit includes the terminating null, so a max_units of 5 gives at most four characters:
// "Notepad" comes back as "Note". An empty result may mean an untitled window or a failed call.
std::u16string window_text(Hwnd hwnd, std::size_t max_units) {
    if (max_units == 0 || max_units > 0x7FFFFFFF) return {};
    std::vector<wchar_t> buf(max_units, L'\0');
    const int n = GetWindowTextW(to_hwnd(hwnd), buf.data(), static_cast<int>(max_units));
    if (n <= 0) return {};
    return std::u16string(buf.begin(), buf.begin() + std::min<std::size_t>(static_cast<std::size_t>(n), max_units));
}

void enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) {
    EnumChildWindows(to_hwnd(parent), visit_child, reinterpret_cast<LPARAM>(&visit));
}

// The size goes in as the buffer's capacity and comes back as the path's length without the null.
// Unlike a window title, a path that does not fit is not cut short: the query fails and the result
// is none. The limited query right is enough for the image name and is granted for more processes
// than full query access.
std::optional<std::u16string> process_image_path(std::uint32_t pid, std::size_t max_units) {
    if (pid == 0 || max_units == 0 || max_units > 0x7FFFFFFF) return std::nullopt;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return std::nullopt;
    std::vector<wchar_t> buf(max_units, L'\0');
    DWORD size = static_cast<DWORD>(max_units);
    const BOOL ok = QueryFullProcessImageNameW(process, 0, buf.data(), &size);
    CloseHandle(process);
    if (!ok) return std::nullopt;
    return std::u16string(buf.begin(), buf.begin() + std::min<std::size_t>(size, max_units));
}

}  // namespace zelvon::platform

// An operating-system error as the system words it, followed by its code.
#include "zelvon/platform/result.hpp"

#include "platform/windows/wide.hpp"

#include <windows.h>

namespace zelvon::platform {

namespace {

// WinHTTP's errors (12001 to 12999) are worded in winhttp.dll's own message table, not
// the system's.
constexpr std::uint32_t kWinHttpFirst = 12001, kWinHttpLast = 12999;

}  // namespace

std::string os_error_text(std::uint32_t code) {
    wchar_t* text = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE winhttp = code >= kWinHttpFirst && code <= kWinHttpLast ? GetModuleHandleW(L"winhttp.dll") : nullptr;
    if (winhttp) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    const DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    // The system ends its messages with a line break.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) message = L"Unknown error";
    return windows_desktop::to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace zelvon::platform

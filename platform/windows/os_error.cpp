// An operating-system error as the system words it, followed by its code.
#include "zelvon/platform/result.hpp"

#include "platform/windows/wide.hpp"

#include <windows.h>

namespace zelvon::platform {

std::string os_error_text(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    // The system ends its messages with a line break.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) message = L"Unknown error";
    return windows_desktop::to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace zelvon::platform

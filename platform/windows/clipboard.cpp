// The clipboard is opened for the main thread's message window: an owner is needed for
// SetClipboardData to keep the text.
#include "platform/windows/clipboard.hpp"

#include "platform/windows/win_app.hpp"

#include <optional>
#include <thread>

namespace zelvon::windows_desktop {
namespace {

// Another program may hold the clipboard open for a moment.
bool open_clipboard() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(message_window())) return true;
        Sleep(10);
    }
    return false;
}

platform::Err<std::string> failure(const char* what, DWORD code) {
    return platform::err(std::string("the clipboard could not be ") + what + ": " + platform::os_error_text(code));
}

}  // namespace

platform::Result<void> write_clipboard_text(std::string_view utf8) {
    const std::wstring text = to_wide(utf8);
    return query_on_main([&]() -> platform::Result<void> {
        const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (!mem) return failure("written", GetLastError());
        auto* dest = static_cast<wchar_t*>(GlobalLock(mem));
        if (!dest) {
            const DWORD code = GetLastError();
            GlobalFree(mem);
            return failure("written", code);
        }
        std::copy(text.begin(), text.end(), dest);
        dest[text.size()] = L'\0';
        GlobalUnlock(mem);
        if (!open_clipboard()) {
            const DWORD code = GetLastError();
            GlobalFree(mem);
            return failure("opened", code);
        }
        EmptyClipboard();
        // On success the system owns the memory.
        const bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
        const DWORD code = GetLastError();
        CloseClipboard();
        if (!ok) {
            GlobalFree(mem);
            return failure("written", code);
        }
        return {};
    });
}

platform::Result<std::optional<std::string>> read_clipboard_text() {
    return query_on_main([]() -> platform::Result<std::optional<std::string>> {
        if (!open_clipboard()) return failure("opened", GetLastError());
        std::optional<std::string> out;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
                const SIZE_T units = GlobalSize(data) / sizeof(wchar_t);
                out = to_utf8(std::wstring_view(text, wcsnlen(text, units)));
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return out;
    });
}

}  // namespace zelvon::windows_desktop

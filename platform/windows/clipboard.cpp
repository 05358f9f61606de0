// Clipboard text through the main thread's message window.
#include "platform/windows/clipboard.hpp"

#include "platform/windows/win_app.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace zelvon::windows_desktop {
namespace {

// Another program (a clipboard manager, a remote-desktop session) may hold the clipboard
// open for a while: tried again with a growing pause for this long before giving up.
constexpr std::chrono::milliseconds kBusyBudget{2000};
constexpr std::chrono::milliseconds kFirstPause{5}, kLongestPause{200};

platform::Err<std::string> failure(const char* what, DWORD code) {
    return platform::err(std::string("the clipboard could not be ") + what + ": " + platform::os_error_text(code));
}

// Runs `body` on the main thread with the clipboard open for its message window (an owner
// is needed for SetClipboardData to keep the text). The pauses between tries are spent on
// the calling thread, so that from any other thread the main loop runs on meanwhile.
template <class R, class F>
R with_open_clipboard(F body) {
    const auto deadline = std::chrono::steady_clock::now() + kBusyBudget;
    auto pause = kFirstPause;
    for (;;) {
        DWORD code = 0;
        std::optional<R> done = query_on_main([&]() -> std::optional<R> {
            if (!OpenClipboard(message_window())) {
                code = GetLastError();
                return std::nullopt;
            }
            R out = body();
            CloseClipboard();
            return out;
        });
        if (done) return std::move(*done);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return failure("opened", code);
        std::this_thread::sleep_for(std::min(pause, left));
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace

platform::Result<void> write_clipboard_text(std::string_view utf8) {
    const std::wstring text = to_wide(utf8);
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
    bool owned_by_system = false;
    auto r = with_open_clipboard<platform::Result<void>>([&]() -> platform::Result<void> {
        EmptyClipboard();
        // On success the system owns the memory.
        owned_by_system = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
        if (!owned_by_system) return failure("written", GetLastError());
        return {};
    });
    if (!owned_by_system) GlobalFree(mem);
    return r;
}

platform::Result<std::optional<std::string>> read_clipboard_text() {
    using Text = platform::Result<std::optional<std::string>>;
    return with_open_clipboard<Text>([]() -> Text {
        std::optional<std::string> out;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
                const SIZE_T units = GlobalSize(data) / sizeof(wchar_t);
                out = to_utf8(std::wstring_view(text, wcsnlen(text, units)));
                GlobalUnlock(data);
            }
        }
        return out;
    });
}

}  // namespace zelvon::windows_desktop

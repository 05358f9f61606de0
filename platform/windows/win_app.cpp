// The main thread's message-only window, the facilities' message handlers, closures
// posted to the main thread and the exit clean-up.
#include "platform/windows/win_app.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/windows/win_window.hpp"

namespace zelvon::windows_desktop {
namespace {

// The process's first thread runs static initialisation; it is the one that runs the loop.
const DWORD g_main_thread = GetCurrentThreadId();
HWND g_message_window = nullptr;
std::vector<MessageHandler> g_handlers;
std::atomic<UINT> g_next_app_message{WM_APP + 16};
const UINT kRunClosure = WM_APP + 1;

std::mutex g_cleanup_mutex;
std::vector<std::function<void()>> g_cleanups;

LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRunClosure) {
        std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lp));
        if (fn && *fn) (*fn)();
        return 0;
    }
    // A handler may add another: iterate over a copy.
    const auto handlers = g_handlers;
    for (const auto& h : handlers) {
        LRESULT result = 0;
        if (h(msg, wp, lp, result)) return result;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

DWORD main_thread_id() { return g_main_thread; }
HWND message_window() { return g_message_window; }

HWND create_helper_window(const wchar_t* cls, WNDPROC proc, const wchar_t* title, bool popup) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassExW(&wc);  // fails harmlessly once the class exists
    return CreateWindowExW(popup ? WS_EX_TOOLWINDOW : 0, cls, title, popup ? WS_POPUP : 0, 0, 0, 0, 0,
                           popup ? nullptr : HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

void create_message_window() {
    if (g_message_window) return;
    g_message_window = create_helper_window(L"ZelvonMessageWindow", message_proc);
}

void add_message_handler(MessageHandler handler) { g_handlers.push_back(std::move(handler)); }

UINT allocate_app_message() { return g_next_app_message++; }

void post_to_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    if (!g_message_window || !PostMessageW(g_message_window, kRunClosure, 0, reinterpret_cast<LPARAM>(boxed)))
        delete boxed;  // no loop to run it: the application is not running or is gone
}

void add_exit_cleanup(std::function<void()> fn) {
    std::lock_guard lock(g_cleanup_mutex);
    g_cleanups.push_back(std::move(fn));
}

void run_exit_cleanup() {
    std::vector<std::function<void()>> fns;
    {
        std::lock_guard lock(g_cleanup_mutex);
        fns.swap(g_cleanups);
    }
    for (auto it = fns.rbegin(); it != fns.rend(); ++it) (*it)();
    std::fflush(stdout);
    std::fflush(stderr);
}

std::vector<unsigned char> process_token_information(DWORD pid, TOKEN_INFORMATION_CLASS kind) {
    std::vector<unsigned char> out;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return out;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        out.resize(size);
        if (!size || !GetTokenInformation(token, kind, out.data(), size, &size)) out.clear();
        CloseHandle(token);
    }
    CloseHandle(process);
    return out;
}

}  // namespace zelvon::windows_desktop

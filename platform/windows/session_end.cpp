// The end of a session: before the program quits, every page is asked to write what it still
// holds (a long note's last keystrokes wait for a pause in typing), and the quit waits for their
// answers a short while. A logoff or shutdown (WM_QUERYENDSESSION / WM_ENDSESSION, which only
// top-level windows receive, so a hidden one of our own listens) and the console's close events
// (Ctrl+C, Ctrl+Break, its window closed, logoff, shutdown) end the program as the tray's quit
// does, through the same flush.
#include "platform/windows/win_window.hpp"

#include <WebView2.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace zelvon::windows_desktop {

void flush_pages();

namespace {

// Long enough for a page to write a megabyte note, short enough for the session's end.
constexpr DWORD kFlushBoundMs = 1500;

// The page's bridge runs its listeners synchronously: once the script has run, the page's
// flushes have run.
constexpr const wchar_t* kFlushScript =
    L"(function(){var i=window.__ZELVON_IPC__;"
    L"if(i&&typeof i.onEvent==='function')i.onEvent('zelvon://session-end',null);return true})()";

struct Waiting {
    int pages = 0;
};

class ScriptDone final : public ICoreWebView2ExecuteScriptCompletedHandler {
public:
    explicit ScriptDone(std::shared_ptr<Waiting> waiting) : waiting_(std::move(waiting)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2ExecuteScriptCompletedHandler)) {
            *out = static_cast<ICoreWebView2ExecuteScriptCompletedHandler*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, LPCWSTR) override {
        if (!answered_) {
            answered_ = true;
            --waiting_->pages;
        }
        return S_OK;
    }

private:
    std::shared_ptr<Waiting> waiting_;
    std::atomic<ULONG> refs_{1};
    bool answered_ = false;
};

bool g_flushing = false;
bool g_ended = false;

LRESULT CALLBACK session_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_QUERYENDSESSION) {
        flush_pages();
        return TRUE;
    }
    if (msg == WM_ENDSESSION) {
        // The process may be ended at any moment once this returns: it ends here, cleaned up.
        if (wp && !g_ended) {
            g_ended = true;
            flush_pages();
            if (WinApp* a = app()) a->exit_code = 0;
            run_exit_cleanup();
            std::exit(0);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

BOOL WINAPI console_event(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: break;
        default: return FALSE;
    }
    // On this, the system's own thread: the main thread flushes and quits; the process is ended
    // once this returns from a close, logoff or shutdown, so it waits for the main thread a while.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    post_to_main([done] {
        platform::exit_app(platform::AppHandle{}, 0);
        if (done) SetEvent(done);
    });
    if (done) {
        WaitForSingleObject(done, kFlushBoundMs + 1000);
        CloseHandle(done);
    }
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) Sleep(2000);  // the main loop's clean-up and exit
    return TRUE;
}

}  // namespace

// Asks every page to write what it holds and handles this thread's messages (the answers come
// through them) until every page has answered or the bound has passed. Main thread only.
void flush_pages() {
    WinApp* a = app();
    if (g_flushing || !a) return;
    g_flushing = true;
    auto waiting = std::make_shared<Waiting>();
    for (auto& w : a->windows) {
        if (!w->view || !w->page_ready) continue;
        auto* done = new ScriptDone(waiting);
        ++waiting->pages;
        if (FAILED(w->view->ExecuteScript(kFlushScript, done))) done->Invoke(E_FAIL, nullptr);
        done->Release();
    }
    const ULONGLONG end = GetTickCount64() + kFlushBoundMs;
    bool quit = false;
    int quit_code = 0;
    while (waiting->pages > 0 && !quit) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quit_code = static_cast<int>(msg.wParam);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // A quit asked for meanwhile is for the main loop, not for this wait.
    if (quit) PostQuitMessage(quit_code);
    g_flushing = false;
}

void install_session_end() {
    static HWND window = create_helper_window(L"ZelvonSessionWindow", session_proc, L"", true);
    (void)window;
    SetConsoleCtrlHandler(console_event, TRUE);
}

}  // namespace zelvon::windows_desktop

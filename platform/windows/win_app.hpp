#pragma once
// The Windows desktop's shared internals for every facility file: the event-loop (main)
// thread, its hidden message-only window to which facilities route their messages
// (hotkeys, the tray's callback, the second instance's WM_COPYDATA), closures run on
// the main thread, the application being run, and the exit clean-up.
// The seam's headers come before <windows.h>: it defines some of the seam's names
// (SWP_NOZORDER, VK_SHIFT...) as macros.
#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/windows/wide.hpp"
#include "platform/common/main_thread.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/webview.hpp"

#include <windows.h>

namespace zelvon::windows_desktop {

// A hidden window of the calling thread that only handles messages, its class registered
// on first use: message-only, or with `popup` a hidden top-level tool window, for what
// needs a real owner (the tray's menu).
HWND create_helper_window(const wchar_t* cls, WNDPROC proc, const wchar_t* title = L"", bool popup = false);

// The thread that runs the message loop: the process's first thread.
DWORD main_thread_id();

// The message-only window of the main thread (created by run_app before anything
// else; null before). Post or send it messages from any thread.
HWND message_window();

// Sees every message that reaches the message window, in the order added, before the
// default handling; answering true means handled, with `result` as the window
// procedure's answer. Add on the main thread.
using MessageHandler = std::function<bool(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)>;
void add_message_handler(MessageHandler handler);

// A message number of its own for a facility (WM_APP range), unique in the process.
UINT allocate_app_message();

// Posts a closure to the main thread (from any thread).
void post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its value (at once on the main thread).
template <class F>
auto query_on_main(F fn) -> decltype(fn()) {
    return platform::query_on_main_via(std::move(fn), post_to_main);
}

// Carries out a request: at once on the main thread, else posted with its failure dropped.
template <class F>
platform::Result<void> request_on_main(F fn) {
    return platform::request_on_main_via(std::move(fn), post_to_main);
}

// The builder and description run_app was given; valid once run_app has started.
const platform::Builder& app_builder();
const platform::AppDescription& app_description();
bool app_added(std::string_view item);  // e.g. "single_instance"

// Runs `fn` on the main thread once the windows exist and the setup hook has run: at once
// when they do, else kept until then (a hand-over that arrives while WebView2 starts).
void when_set_up(std::function<void()> fn);

// Run, in reverse order of adding, by the exit clean-up (exit, restart, a failed setup).
void add_exit_cleanup(std::function<void()> fn);

// Before run_app: the windows get no web views (the Windows harness, which runs where
// there is no WebView2 runtime); run_app then neither looks for the runtime nor loads it.
void disable_web_views();

// GetTokenInformation of `kind` for a process's token; empty when the process or its token
// cannot be opened (that of an elevated process cannot, from one that is not).
std::vector<unsigned char> process_token_information(DWORD pid, TOKEN_INFORMATION_CLASS kind);

// ---- hooks of the facilities, called by run_app ----
// Single instance: claims the instance, or hands over to the running copy and ends
// this process with 0. Called after the message window exists, before any window.
void claim_single_instance();
// Toasts: registers the application's AppUserModelID for this user (kept up to date at
// each start) and gives it to this process. The id is the application's identifier.
void register_app_user_model_id();
std::wstring app_user_model_id();

}  // namespace zelvon::windows_desktop

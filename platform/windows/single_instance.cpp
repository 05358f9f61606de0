// One running copy per user session: the copy that owns the named mutex runs; a later launch
// hands its command line and working directory to it by WM_COPYDATA and ends with 0. The
// running copy is found by a message-only window whose class is named after the identifier.
// Both sides make sure the other is a process of the same user. A running copy that was
// started elevated stays reachable: its mutex carries a medium label and names the user,
// and its window lets WM_COPYDATA through the message filter.
#include "zelvon/platform/system.hpp"

#include "platform/windows/win_app.hpp"

#include <sddl.h>
#include <shellapi.h>
#include <wtsapi32.h>

#include <chrono>
#include <vector>

namespace zelvon::windows_desktop {
namespace {

constexpr ULONG_PTR kHandOverTag = 0x5A4C5631;  // marks our hand-over among WM_COPYDATA messages
constexpr DWORD kMessageLimit = 1 << 20;
constexpr auto kFindBudget = std::chrono::seconds(10);

HANDLE g_mutex = nullptr;
HWND g_window = nullptr;

std::wstring object_name(const std::string& id) {
    std::wstring out = to_wide(id.empty() ? "zelvon" : id);
    // A backslash would name a folder of the object namespace.
    for (auto& c : out)
        if (c == L'\\') c = L'_';
    return out;
}

std::vector<unsigned char> sid_bytes(PSID s) {
    const DWORD len = GetLengthSid(s);
    return std::vector<unsigned char>(static_cast<unsigned char*>(s), static_cast<unsigned char*>(s) + len);
}

// The session's own list names every process's user, which a copy that is not elevated
// cannot read from the token of one that is.
std::vector<unsigned char> listed_process_user(DWORD pid) {
    std::vector<unsigned char> sid;
    WTS_PROCESS_INFOW* list = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &count)) return sid;
    for (DWORD i = 0; i < count; ++i)
        if (list[i].ProcessId == pid && list[i].pUserSid && IsValidSid(list[i].pUserSid)) {
            sid = sid_bytes(list[i].pUserSid);
            break;
        }
    WTSFreeMemory(list);
    return sid;
}

std::vector<unsigned char> process_user(DWORD pid) {
    const auto info = process_token_information(pid, TokenUser);
    if (info.empty()) return listed_process_user(pid);
    return sid_bytes(reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid);
}

// This user alone, at medium integrity: an elevated copy's objects would otherwise carry
// a high label and the administrators' default access, which shut out a normal launch.
std::wstring instance_security_descriptor() {
    const auto mine = process_user(GetCurrentProcessId());
    if (mine.empty()) return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(const_cast<unsigned char*>(mine.data()), &text)) return {};
    std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(text) + L")(A;;GA;;;SY)S:(ML;;NW;;;ME)";
    LocalFree(text);
    return sddl;
}

HANDLE create_instance_mutex(const std::wstring& name) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    const std::wstring sddl = instance_security_descriptor();
    if (!sddl.empty())
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                             nullptr);
    HANDLE m = CreateMutexW(sa.lpSecurityDescriptor ? &sa : nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (sa.lpSecurityDescriptor) LocalFree(sa.lpSecurityDescriptor);
    SetLastError(error);
    return m;
}

bool window_of_this_user(HWND hwnd) {
    DWORD pid = 0;
    if (!hwnd || !GetWindowThreadProcessId(hwnd, &pid) || pid == 0) return false;
    static const std::vector<unsigned char> mine = process_user(GetCurrentProcessId());
    const auto theirs = process_user(pid);
    return !mine.empty() && theirs == mine;
}

void deliver(const std::string& data) {
    auto msg = nlohmann::json::parse(data, nullptr, false);
    std::vector<std::string> argv;
    std::string cwd;
    if (msg.is_object()) {
        if (auto a = msg.find("argv"); a != msg.end() && a->is_array())
            for (const auto& v : *a)
                if (v.is_string()) argv.push_back(v.get<std::string>());
        if (auto c = msg.find("cwd"); c != msg.end() && c->is_string()) cwd = c->get<std::string>();
    }
    const auto& handler = app_builder().on_second_instance;
    if (handler) handler(platform::AppHandle{}, std::move(argv), std::move(cwd));
}

LRESULT CALLBACK instance_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        // The sender names its window in wParam; one of another user is refused.
        if (!cds || cds->dwData != kHandOverTag || cds->cbData > kMessageLimit ||
            !window_of_this_user(reinterpret_cast<HWND>(wp)))
            return FALSE;
        std::string data(static_cast<const char*>(cds->lpData), cds->cbData);
        // The sender waits for the answer; the hand-over itself runs after it, and not before
        // the windows exist (WebView2's start runs a message loop before they are made).
        post_to_main([data = std::move(data)] { when_set_up([data] { deliver(data); }); });
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::wstring class_name(const std::string& id) { return L"ZelvonInstance." + object_name(id); }

HWND create_instance_window(const std::wstring& cls) {
    HWND w = create_helper_window(cls.c_str(), instance_proc, cls.c_str());
    // A later launch of the same user that is not elevated may send from a lower integrity
    // level; the sender's user is still checked on arrival.
    if (w) ChangeWindowMessageFilterEx(w, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    return w;
}

std::string hand_over_message() {
    std::vector<std::string> argv;
    int argc = 0;
    if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 0; i < argc; ++i) argv.push_back(to_utf8(args[i]));
        LocalFree(args);
    }
    std::wstring cwd(GetCurrentDirectoryW(0, nullptr), L'\0');
    cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
    return nlohmann::json{{"argv", argv}, {"cwd", to_utf8(cwd)}}.dump();
}

// The running copy's window, when it has one yet and it is this user's.
bool send_to_running_copy(const std::wstring& cls, HWND self, const std::string& message) {
    COPYDATASTRUCT cds{kHandOverTag, static_cast<DWORD>(message.size()), const_cast<char*>(message.data())};
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), nullptr); w;
         w = FindWindowExW(HWND_MESSAGE, w, cls.c_str(), nullptr)) {
        if (w == self || !window_of_this_user(w)) continue;
        // The running copy brings its dashboard forward; the system lets it take the
        // foreground only when the copy the user just started passes its right on.
        DWORD pid = 0;
        if (GetWindowThreadProcessId(w, &pid) && pid) AllowSetForegroundWindow(pid);
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(w, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&cds),
                                SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &answer) &&
            answer == TRUE)
            return true;
    }
    return false;
}

bool take_mutex() {
    const DWORD r = WaitForSingleObject(g_mutex, 0);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;  // abandoned: the previous copy died
}

void release_instance() {
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    if (g_mutex) {
        // Released by its owner, the main thread, so that a restarted copy takes it at once.
        if (GetCurrentThreadId() == main_thread_id()) ReleaseMutex(g_mutex);
        CloseHandle(g_mutex);
    }
    g_mutex = nullptr;
}

}  // namespace

void claim_single_instance() {
    const std::string& id = app_description().identifier;
    const std::wstring name = L"Local\\" + object_name(id);
    const std::wstring cls = class_name(id);
    g_mutex = create_instance_mutex(name);
    if (!g_mutex) {
        // Held by another user in this session: their copy is not ours to join.
        platform::log_line("Could not claim the single instance " + to_utf8(name) + " (" +
                           platform::os_error_text(GetLastError()) + "); running without it");
        return;
    }
    if (!take_mutex()) {
        HWND self = create_instance_window(cls + L".sender");
        const std::string message = hand_over_message();
        const auto deadline = std::chrono::steady_clock::now() + kFindBudget;
        bool running_copy_left = false;
        // The running copy may still be starting (its window not made yet) or just ending.
        while (!send_to_running_copy(cls, self, message)) {
            if (take_mutex()) {
                running_copy_left = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                platform::log_line("The running copy of " + id + " did not take the hand-over");
                break;
            }
            Sleep(50);
        }
        if (self) DestroyWindow(self);
        if (!running_copy_left) {
            std::fflush(stderr);
            ExitProcess(0);
        }
    }
    g_window = create_instance_window(cls);
    if (!g_window)
        platform::log_line("The single-instance window could not be created (" +
                           platform::os_error_text(GetLastError()) + "); later launches cannot hand over");
    add_exit_cleanup(release_instance);
}

}  // namespace zelvon::windows_desktop

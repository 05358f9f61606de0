// One running copy per user session: the copy that owns the named mutex runs; a later launch
// hands its command line and working directory to it by WM_COPYDATA and ends with 0. The
// running copy is found by a message-only window whose class is named after the identifier.
// Both sides make sure the other is a process of the same user.
#include "zelvon/platform/system.hpp"

#include "platform/windows/win_app.hpp"

#include <shellapi.h>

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

std::vector<unsigned char> process_user(DWORD pid) {
    std::vector<unsigned char> sid;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return sid;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buf(size);
        if (size && GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
            PSID s = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
            const DWORD len = GetLengthSid(s);
            sid.assign(static_cast<unsigned char*>(s), static_cast<unsigned char*>(s) + len);
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    return sid;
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
        // The sender waits for the answer; the hand-over itself runs after it.
        post_to_main([data = std::move(data)] { deliver(data); });
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

std::wstring class_name(const std::string& id) { return L"ZelvonInstance." + object_name(id); }

HWND create_instance_window(const std::wstring& cls) {
    return create_helper_window(cls.c_str(), instance_proc, cls.c_str());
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
    g_mutex = CreateMutexW(nullptr, FALSE, name.c_str());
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

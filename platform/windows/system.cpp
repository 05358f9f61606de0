// Threads, time, the standard error stream, the executable's path and hidden child
// processes on Win32.
#include "platform/windows/child_process.hpp"
#include "platform/windows/wide.hpp"

#include <windows.h>
#include <process.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/common/blocking_pool.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::windows_desktop {
namespace {

// Carries the name and body through the single pointer that _beginthreadex passes on. start_thread
// allocates it; once the thread has started, thread_main owns and frees it.
struct ThreadStart {
    std::wstring name;
    std::function<void()> body;
};

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Named threads help a debugger; the call exists from Windows 10 on, so it is looked up.
void name_this_thread(const std::wstring& name) {
    // Looked up on the first call and kept. Where the system lacks the function the pointer is
    // null and the thread simply runs unnamed.
    static const auto fn = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (fn) fn(GetCurrentThread(), name.c_str());
}

unsigned __stdcall thread_main(void* p) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
    name_this_thread(start->name);
    start->body();
    return 0;
}

platform::Result<HANDLE> start_thread(std::string name, std::function<void()> body, std::size_t stack) {
    auto* start = new ThreadStart{to_wide(name), std::move(body)};
    // The thread call takes a 32-bit size. Without the clamp 0x100000000 would be cut to 0, which
    // asks for the default stack instead of a large one.
    if (stack > 0xFFFFFFFFu) stack = 0xFFFFFFFFu;
    // With the flag a given size is the address space reserved, not memory committed at once. A
    // size of 0 takes the executable's default.
    const uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stack), thread_main, start,
                                       stack ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (h == 0) {
        // Read before the delete, which may change the thread's last error. A code of 0 becomes
        // out of memory, so a failure never reads as success.
        const DWORD code = GetLastError();
        delete start;
        return platform::err(platform::os_error_text(code ? code : ERROR_NOT_ENOUGH_MEMORY));
    }
    // The caller owns the handle and must close it.
    return reinterpret_cast<HANDLE>(h);
}

std::mutex g_log_mutex;

}  // namespace
}  // namespace zelvon::windows_desktop

namespace zelvon::platform {
using namespace zelvon::windows_desktop;

Instant now() { return Clock::now(); }

void sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

Result<void> spawn_thread(std::string name, std::function<void()> body, std::size_t stack_size) {
    auto t = start_thread(std::move(name), std::move(body), stack_size);
    if (!t) return err(t.error());
    // Closing the handle does not end the thread; it runs on detached, and nothing can wait for it
    // any more.
    CloseHandle(t.value());
    return {};
}

Result<void> run_on_thread_and_join(std::string name, std::size_t stack_size, std::function<void()> body) {
    auto t = start_thread(std::move(name), std::move(body), stack_size);
    if (!t) return err(t.error());
    // The body has returned before this function does, so it may refer to the caller's locals.
    WaitForSingleObject(t.value(), INFINITE);
    CloseHandle(t.value());
    return {};
}

void spawn_blocking(std::function<void()> work) {
    static BlockingPool* pool = new BlockingPool();  // lives as long as its workers
    pool->submit(std::move(work));
}

void log_line(std::string_view line) {
    // The line and its newline go out in one write under the lock, so lines from several threads
    // do not mix.
    std::lock_guard<std::mutex> g(g_log_mutex);
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

OsResult<std::u16string> current_exe_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit gives back the buffer's full size, so only a smaller count is a
        // whole path. The buffer doubles from 260 up to 33280, past the 32768 limit, before giving
        // up.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return Err<std::uint32_t>{GetLastError()};
        if (n < buf.size()) {
            buf.resize(n);
            return std::u16string(buf.begin(), buf.end());
        }
        if (buf.size() >= 32768) return Err<std::uint32_t>{ERROR_INSUFFICIENT_BUFFER};
        buf.resize(buf.size() * 2);
    }
}

Result<ChildOutput> run_hidden(std::string_view program, const std::vector<std::string>& args) {
    return run_child(program, args, true);
}

Result<void> spawn_hidden(std::string_view program, const std::vector<std::string>& args) {
    auto r = run_child(program, args, false);
    if (!r) return err(r.error());
    return {};
}

}  // namespace zelvon::platform

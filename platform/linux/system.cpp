// Threads, time, the standard error stream, child processes and the executable's
// path on Linux.
#include "platform/linux/child_tools.hpp"
#include "platform/linux/linux_app.hpp"

#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/common/blocking_pool.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {


namespace {

// The pthread calls return their error code instead of setting errno, so the code comes in as an
// argument; 11 reads "Resource temporarily unavailable (os error 11)".
std::string errno_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Carries name and body across pthread_create's single void pointer. It lives on the heap because
// start_thread may return before the new thread reads it.
struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* thread_main(void* p) {
    // The new thread owns the start block from here, so the body and whatever it captured are
    // destroyed before a join returns.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
    // Linux keeps at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

platform::Result<pthread_t> start_thread(std::string name, std::function<void()> body, std::size_t stack) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A stack of 0 keeps the default size. A smaller request than PTHREAD_STACK_MIN is raised to
    // it, since pthread_attr_setstacksize refuses less with EINVAL.
    if (stack) {
        std::size_t s = std::max<std::size_t>(stack, PTHREAD_STACK_MIN);
        if (int rc = pthread_attr_setstacksize(&attr, s)) {
            pthread_attr_destroy(&attr);
            return platform::err(errno_text(rc));
        }
    }
    auto* start = new ThreadStart{std::move(name), std::move(body)};
    pthread_t t;
    int rc = pthread_create(&t, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    if (rc) {
        // No thread was made, so thread_main will not free the block.
        delete start;
        return platform::err(errno_text(rc));
    }
    // The handle is joinable: the caller must join or detach it exactly once, or the thread's
    // resources stay held after it ends.
    return t;
}

std::mutex g_log_mutex;

// A program and its arguments as the spawn calls take them.
struct CommandLine {
    std::vector<std::string> all;
    // Points into the strings of `all`, so it is filled only once `all` is complete: growth could
    // move the strings. The object must outlive the spawn call and stay where it was built.
    std::vector<char*> argv;
    CommandLine(std::string_view program, const std::vector<std::string>& args) : all{std::string(program)} {
        all.insert(all.end(), args.begin(), args.end());
        for (auto& s : all) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
    // Frees the error it is given, so call it once per failure and do not touch the error
    // afterwards. A null error gives "spawn failed".
    std::string spawn_error(GError* error) const {
        std::string text = error && error->code == G_SPAWN_ERROR_NOENT ? "program not found"
                                                                         : (error ? error->message : "spawn failed");
        if (error) g_error_free(error);
        return text;
    }
};

}  // namespace
}  // namespace zelvon::linux_desktop

namespace zelvon::platform {
using namespace zelvon::linux_desktop;

Instant now() { return Clock::now(); }

void sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

Result<void> spawn_thread(std::string name, std::function<void()> body, std::size_t stack_size) {
    auto t = start_thread(std::move(name), std::move(body), stack_size);
    if (!t) return err(t.error());
    pthread_detach(t.value());
    return {};
}

Result<void> run_on_thread_and_join(std::string name, std::size_t stack_size, std::function<void()> body) {
    auto t = start_thread(std::move(name), std::move(body), stack_size);
    if (!t) return err(t.error());
    // The wait lets the body use the caller's locals by reference.
    pthread_join(t.value(), nullptr);
    return {};
}

void spawn_blocking(std::function<void()> work) {
    static BlockingPool* pool = new BlockingPool();  // lives as long as its workers
    pool->submit(std::move(work));
}

void log_line(std::string_view line) {
    std::lock_guard<std::mutex> g(g_log_mutex);
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

OsResult<std::u16string> current_exe_path() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return Err<std::uint32_t>{2};
    // readlink writes no terminator and returns the length, so a 20-byte path cuts the buffer to
    // 20.
    buf.resize(static_cast<std::size_t>(n));
    return to_utf16(buf);
}

Result<ChildOutput> run_hidden(std::string_view program, const std::vector<std::string>& args) {
    // A call the tool mapping answers ends here; only the others start a real program.
    if (auto mapped = run_windows_tool(program, args)) return std::move(*mapped);
    CommandLine cmd(program, args);
    auto& argv = cmd.argv;
    gchar* out = nullptr;
    gchar* errs = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &errs,
                      &status, &error)) {
        return err(cmd.spawn_error(error));
    }
    ChildOutput r;
    r.out = out ? out : "";
    r.err = errs ? errs : "";
    g_free(out);
    g_free(errs);
    // The status is a raw wait status: an exit with 3 arrives as 768 and is unpacked to 3. After
    // death by a signal, exit_code keeps its initial value.
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

Result<void> spawn_hidden(std::string_view program, const std::vector<std::string>& args) {
    if (auto mapped = start_windows_tool(program, args)) return std::move(*mapped);
    CommandLine cmd(program, args);
    auto& argv = cmd.argv;
    GError* error = nullptr;
    // Success means only that the program started. Without G_SPAWN_DO_NOT_REAP_CHILD, GLib sees to
    // the reaping, so no zombie is left to wait for.
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, nullptr, &error)) {
        return err(cmd.spawn_error(error));
    }
    return {};
}

}  // namespace zelvon::platform

// When the web engine's launcher gives up. WebKitGTK ends the whole process (a fatal GLib error,
// SIGTRAP) when a web process it is starting dies before it has reported itself, or cannot be
// started at all. The guard catches that error before the abort: a program whose engine has run
// starts afresh in the same process (same id, same standard streams), showing again the windows
// that were shown; an engine that never ran says so in one line and the program ends with 101.
#include "platform/linux/linux_app.hpp"

#include <glib.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {
namespace {

constexpr const char* kResumeVar = "ZELVON_ENGINE_RESUME";
constexpr const char* kWindowsVar = "ZELVON_RESUME_WINDOWS";
// Fresh starts in a row whose engine never ran before the program gives up: a web process
// killed while starting, again and again, is survived; one that cannot start is not retried
// for ever.
constexpr int kMaxResumes = 8;

int g_resumes = 0;
std::vector<int> g_inherited_fds;  // open when the process started: the new image gets these only
std::string g_resume_windows;
std::atomic<bool> g_engine_ran{false};
std::atomic<bool> g_handling{false};

bool is_launch_failure(std::string_view m) {
    return m.find("readPIDFromPeer") != std::string_view::npos ||
           m.find("Unable to spawn a new child process") != std::string_view::npos ||
           m.find("Spawned process died immediately") != std::string_view::npos;
}

// The shown windows other than the pill (its page shows it), with their places, as
// "label x y width height" lines.
std::string shown_windows() {
    std::ostringstream out;
    for (const auto& s : window_snapshots()) {
        if (!s.visible || s.minimized || s.label == "main") continue;
        out << s.label << ' ' << s.position.x << ' ' << s.position.y << ' ' << s.size.width << ' ' << s.size.height
            << '\n';
    }
    return out.str();
}

// Inside a GLib log handler no GLib call may log (GLib aborts on a nested message), so only what
// outlives the process is given back here: the socket and the lock go with their descriptors.
void give_back_before_ending() {
    release_tray_files();
    restore_borrowed_keys();
}

[[noreturn]] void start_afresh(const std::string& why) {
    platform::log_line("The web engine failed while starting a web process (" + why + "); starting afresh");
    std::string windows = shown_windows();
    give_back_before_ending();
    LinuxApp* a = app();
    std::vector<std::string> args = a ? a->argv : std::vector<std::string>{};
    if (args.empty()) args.push_back("zelvon");
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    setenv(kResumeVar, std::to_string(g_engine_ran ? 1 : g_resumes + 1).c_str(), 1);
    setenv(kWindowsVar, windows.c_str(), 1);
    // The engine's launch was cut short with descriptors it had not yet marked close-on-exec.
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* e = readdir(dir)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] == '.' || fd <= 2 || fd == own) continue;
            if (std::find(g_inherited_fds.begin(), g_inherited_fds.end(), fd) == g_inherited_fds.end())
                fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        closedir(dir);
    }
    // The new image starts with no signal blocked, whichever thread this is.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::fflush(stdout);
    execv("/proc/self/exe", argv.data());
    platform::log_line(std::string("Could not start afresh: ") + std::strerror(errno));
    std::_Exit(101);
}

void on_fatal(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    std::string_view m = message ? message : "";
    if ((level & G_LOG_LEVEL_ERROR) && is_launch_failure(m) && !g_handling.exchange(true)) {
        const bool spawn_failed = m.find("Unable to spawn") != std::string_view::npos;
        if (g_engine_ran || (g_resumes > 0 && g_resumes < kMaxResumes && !spawn_failed))
            start_afresh(std::string(m.substr(0, m.find('.'))));
        platform::log_line("The web engine could not start: " + std::string(m));
        give_back_before_ending();
        std::fflush(stdout);
        std::_Exit(101);
    }
    g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void install_engine_guard() {
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) g_inherited_fds.push_back(std::atoi(e->d_name));
        closedir(dir);
    }
    if (const char* v = std::getenv(kResumeVar)) g_resumes = std::atoi(v);
    if (const char* v = std::getenv(kWindowsVar)) g_resume_windows = v;
    // Nothing this process starts inherits them.
    unsetenv(kResumeVar);
    unsetenv(kWindowsVar);
    g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), on_fatal, nullptr);
}

void note_engine_ran() { g_engine_ran = true; }

std::vector<ResumedWindow> windows_to_resume() {
    std::vector<ResumedWindow> out;
    std::istringstream in(g_resume_windows);
    ResumedWindow r;
    while (in >> r.label >> r.x >> r.y >> r.width >> r.height) out.push_back(r);
    g_resume_windows.clear();
    return out;
}

}  // namespace zelvon::linux_desktop

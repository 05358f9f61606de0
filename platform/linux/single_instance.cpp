// One running copy per user: a socket in the user's runtime folder (or a closed folder of our
// own). A later launch hands its command line and working directory to the running copy and
// ends with 0.
#include "platform/linux/single_instance.hpp"

#include "platform/linux/linux_app.hpp"
#include "platform/linux/private_paths.hpp"

#include <glib-unix.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {
namespace {

constexpr std::size_t kMessageLimit = 1 << 20;
constexpr std::chrono::milliseconds kClientBudget{2000};
constexpr int kMaxReaders = 4;

// How long a later launch waits for the running copy: to bind its socket while it starts, and to
// answer once it listens.
constexpr std::chrono::milliseconds kStartingBudget{5000};
constexpr std::chrono::milliseconds kAnswerBudget{5000};

int g_lock_fd = -1;
int g_listen_fd = -1;
std::string g_socket_path;
guint g_watch = 0;
std::atomic<int> g_readers{0};

// A directory that exists, is no link, belongs to this user and is closed to everybody else.
bool user_only_directory(const std::string& dir) {
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool fill_addr(sockaddr_un& addr, const std::string& path) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

bool write_all(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred) && cred.uid == getuid();
}

void deliver(const std::string& data) {
    auto msg = nlohmann::json::parse(data, nullptr, false);
    std::vector<std::string> argv;
    std::string cwd;
    if (msg.is_object()) {
        if (msg.contains("argv") && msg["argv"].is_array())
            for (auto& a : msg["argv"])
                if (a.is_string()) argv.push_back(a.get<std::string>());
        if (msg.contains("cwd") && msg["cwd"].is_string()) cwd = msg["cwd"].get<std::string>();
    }
    LinuxApp* a = app();
    if (a && a->builder.on_second_instance) a->builder.on_second_instance(platform::AppHandle{}, argv, cwd);
}

// Accepts on the main thread (the socket does not block); each client is read on a thread of
// its own, so a slow or silent one never holds the desktop.
gboolean on_client(gint fd, GIOCondition, gpointer) {
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return G_SOURCE_CONTINUE;
    // Only this user's own processes may hand over, and only a few at a time.
    if (!peer_is_this_user(c)) {
        close(c);
        return G_SOURCE_CONTINUE;
    }
    if (g_readers.fetch_add(1) >= kMaxReaders) {
        g_readers.fetch_sub(1);
        close(c);
        return G_SOURCE_CONTINUE;
    }
    std::thread([c] {
        auto data = read_client(c, kMessageLimit, kClientBudget);
        if (data) {
            char ack = '1';
            (void)!::send(c, &ack, 1, MSG_NOSIGNAL);
        }
        close(c);
        g_readers.fetch_sub(1);
        if (data) post_to_main([d = std::move(*data)] { deliver(d); });
    }).detach();
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::optional<std::string> instance_socket_path(const std::string& id) {
    auto dir = private_runtime_dir(id);
    if (!dir || !user_only_directory(dir->string())) return std::nullopt;
    return (*dir / (id + ".instance")).string();
}

int take_instance_lock(const std::string& lock_path) {
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -2;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    close(fd);
    return -1;
}

Handover offer(const std::string& path, const std::string& message, std::chrono::milliseconds answer_within) {
    sockaddr_un addr;
    if (!fill_addr(addr, path)) return Handover::NoListener;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Handover::NoListener;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || !peer_is_this_user(fd)) {
        close(fd);
        return Handover::NoListener;
    }
    Handover result = Handover::NoAnswer;
    // A stopped copy's socket still takes the connection and the bytes; only the answer shows
    // that the copy runs.
    if (write_all(fd, message)) {
        shutdown(fd, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + answer_within;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            char ack = 0;
            if (r > 0 && ::read(fd, &ack, 1) == 1) result = Handover::Taken;
            break;
        }
    }
    close(fd);
    return result;
}

bool hand_over(const std::string& path, const std::string& message) {
    return offer(path, message, kAnswerBudget) == Handover::Taken;
}

std::optional<std::string> read_client(int fd, std::size_t limit, std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::string data;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        if (data.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

namespace {

// Listens at the socket path; the lock is held, so whatever is there is a leftover.
bool listen_at(const std::string& path) {
    sockaddr_un addr;
    if (!fill_addr(addr, path)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());
    mode_t old = umask(0077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    umask(old);
    if (rc != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    g_listen_fd = fd;
    g_socket_path = path;
    g_watch = g_unix_fd_add(fd, G_IO_IN, on_client, nullptr);
    return true;
}

std::string lock_holder(const std::string& lock_path) {
    char buf[32] = {};
    int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
    close(fd);
    std::string pid(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    return pid.find_first_not_of("0123456789") == std::string::npos ? pid : std::string{};
}

}  // namespace

void claim_single_instance(LinuxApp& a) {
    std::string id = a.description.identifier.empty() ? "zelvon" : a.description.identifier;
    auto found = instance_socket_path(id);
    if (!found) {
        platform::log_line("The single-instance folder for " + id +
                           " is not this user's alone; running without the single instance");
        return;
    }
    const std::string& path = *found;
    const std::string lock_path = path + ".lock";
    char cwd_buf[4096];
    std::string cwd = getcwd(cwd_buf, sizeof(cwd_buf)) ? cwd_buf : "";
    std::string message = nlohmann::json{{"argv", a.argv}, {"cwd", cwd}}.dump();
    const auto deadline = std::chrono::steady_clock::now() + kStartingBudget;
    for (;;) {
        int lock = take_instance_lock(lock_path);
        if (lock == -2) {
            platform::log_line("Could not open the single-instance lock at " + lock_path + "; running without it");
            return;
        }
        if (lock >= 0) {
            g_lock_fd = lock;
            std::string pid = std::to_string(getpid());
            if (ftruncate(lock, 0) == 0) (void)!::pwrite(lock, pid.data(), pid.size(), 0);
            if (!listen_at(path))
                platform::log_line("Could not listen at " + path + "; a later launch will not reach this copy");
            return;
        }
        // Another copy holds the lock: it takes the hand-over, or it is still starting, or it hangs.
        switch (offer(path, message, kAnswerBudget)) {
            case Handover::Taken:
                std::_Exit(0);
            case Handover::NoAnswer: {
                std::string pid = lock_holder(lock_path);
                platform::log_line(a.description.product_name + " is already running" +
                                   (pid.empty() ? std::string() : " (process " + pid + ")") +
                                   " but does not answer; this launch ends without starting a second copy");
                std::_Exit(0);
            }
            case Handover::NoListener:
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            platform::log_line(a.description.product_name +
                               " is already running but does not listen for a later launch; this launch ends");
            std::_Exit(0);
        }
        g_usleep(100000);
    }
}

void release_single_instance() {
    if (g_listen_fd < 0) {
        if (g_lock_fd >= 0) close(g_lock_fd);
        g_lock_fd = -1;
        return;
    }
    if (g_watch) g_source_remove(g_watch);
    g_watch = 0;
    close(g_listen_fd);
    g_listen_fd = -1;
    ::unlink(g_socket_path.c_str());
    // Last: once the lock is free a new copy may take the path.
    if (g_lock_fd >= 0) close(g_lock_fd);
    g_lock_fd = -1;
}

}  // namespace zelvon::linux_desktop

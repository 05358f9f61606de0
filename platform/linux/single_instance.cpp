// One running copy per user: a socket in the user's runtime folder (or a closed folder of our
// own). A later launch hands its command line and working directory to the running copy and
// ends with 0.
#include "platform/linux/single_instance.hpp"

#include "platform/linux/linux_app.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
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
    std::string dir;
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) {
        dir = rt;
    } else {
        dir = "/tmp/" + id + "-" + std::to_string(getuid());
        // Made closed; one that is already there is used only when it is ours and closed.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    }
    if (!user_only_directory(dir)) return std::nullopt;
    return dir + "/" + id + ".instance";
}

bool hand_over(const std::string& path, const std::string& message) {
    sockaddr_un addr;
    if (!fill_addr(addr, path)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && peer_is_this_user(fd) &&
              write_all(fd, message);
    if (ok) {
        shutdown(fd, SHUT_WR);
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char ack = 0;
        ok = ::read(fd, &ack, 1) == 1;
    }
    close(fd);
    return ok;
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

void claim_single_instance(LinuxApp& a) {
    std::string id = a.description.identifier.empty() ? "zelvon" : a.description.identifier;
    auto found = instance_socket_path(id);
    if (!found) {
        platform::log_line("The single-instance folder for " + id +
                           " is not this user's alone; running without the single instance");
        return;
    }
    const std::string& path = *found;
    char cwd_buf[4096];
    std::string cwd = getcwd(cwd_buf, sizeof(cwd_buf)) ? cwd_buf : "";
    std::string message = nlohmann::json{{"argv", a.argv}, {"cwd", cwd}}.dump();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (hand_over(path, message)) std::_Exit(0);
        sockaddr_un addr;
        if (!fill_addr(addr, path)) break;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        // Nobody of ours answered: whatever is at the path is a leftover of a copy that died.
        ::unlink(path.c_str());
        mode_t old = umask(0077);
        int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        umask(old);
        if (rc == 0 && listen(fd, 8) == 0) {
            g_listen_fd = fd;
            g_socket_path = path;
            g_watch = g_unix_fd_add(fd, G_IO_IN, on_client, nullptr);
            return;
        }
        close(fd);
        g_usleep(50000);
    }
    platform::log_line("Could not claim the single instance at " + path + "; running without it");
}

void release_single_instance() {
    if (g_listen_fd < 0) return;
    if (g_watch) g_source_remove(g_watch);
    g_watch = 0;
    close(g_listen_fd);
    g_listen_fd = -1;
    ::unlink(g_socket_path.c_str());
}

}  // namespace zelvon::linux_desktop

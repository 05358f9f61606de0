// One running copy per user: a socket in the user's runtime folder. A later launch
// hands its command line and working directory to the running copy and ends with 0.
#include "platform/linux/linux_app.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zelvon/platform/system.hpp"

namespace zelvon::linux_desktop {
namespace {

int g_listen_fd = -1;
std::string g_socket_path;
guint g_watch = 0;

std::string socket_path(const std::string& id) {
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) return std::string(rt) + "/" + id + ".instance";
    return "/tmp/" + id + "-" + std::to_string(getuid()) + ".instance";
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
        ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// Hands over to a running copy; true when one took the message.
bool hand_over(const std::string& path, const std::string& message) {
    sockaddr_un addr;
    if (!fill_addr(addr, path)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && write_all(fd, message);
    if (ok) {
        shutdown(fd, SHUT_WR);
        char ack = 0;
        ok = ::read(fd, &ack, 1) == 1;
    }
    close(fd);
    return ok;
}

gboolean on_client(gint fd, GIOCondition, gpointer) {
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return G_SOURCE_CONTINUE;
    // Only this user's own processes may hand over.
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(c);
        return G_SOURCE_CONTINUE;
    }
    timeval tv{2, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(c, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > (1 << 20)) break;
    }
    char ack = '1';
    (void)!::write(c, &ack, 1);
    close(c);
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
    return G_SOURCE_CONTINUE;
}

}  // namespace

void claim_single_instance(LinuxApp& a) {
    std::string id = a.description.identifier.empty() ? "zelvon" : a.description.identifier;
    std::string path = socket_path(id);
    char cwd_buf[4096];
    std::string cwd = getcwd(cwd_buf, sizeof(cwd_buf)) ? cwd_buf : "";
    std::string message = nlohmann::json{{"argv", a.argv}, {"cwd", cwd}}.dump();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (hand_over(path, message)) std::_Exit(0);
        sockaddr_un addr;
        if (!fill_addr(addr, path)) break;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        // Nobody answered: whatever is at the path is a leftover of a copy that died.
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

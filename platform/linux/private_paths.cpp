/*
 * Finds the user's home, cache and runtime folders and creates folders and files that only this
 * user can open. The runtime lookup tries the session's folder first, then builds a path from the
 * XDG base, which itself falls back to the home folder, and has that path made or checked before
 * returning it. Nothing is cached: each call reads the environment and the disk again. Failures
 * come back as an empty optional or an error text.
 */
#include "platform/linux/private_paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelvon::linux_desktop {
namespace fs = std::filesystem;

namespace {

// Follows links, so a link to a folder counts; a path that cannot be examined counts as no folder.
bool is_dir(const fs::path& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string why(const fs::path& dir, const std::string& what) { return "the folder " + dir.string() + " " + what; }

}  // namespace

std::optional<fs::path> user_home() {
    if (const char* h = std::getenv("HOME"); h && *h == '/' && is_dir(h)) return fs::path(h);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fallback size.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry yields 0 with found left null, so both are tested. The strings in pw
    // point into buf, which must outlive their use.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir) return std::nullopt;
    if (pw.pw_dir[0] != '/' || !is_dir(pw.pw_dir)) return std::nullopt;
    return fs::path(pw.pw_dir);
}

std::optional<fs::path> xdg_base(const char* variable, const char* under_home) {
    // The base directory rules ignore a relative value.
    if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v);
    auto home = user_home();
    if (!home) return std::nullopt;
    return *home / under_home;
}

platform::Result<void> ensure_private_dir(const fs::path& dir, bool close_if_open) {
    if (!dir.is_absolute()) return platform::err(why(dir, "is not an absolute path"));
    // Missing parents are made closed, as the base directory rules ask; parents that exist
    // are left as they are (they are shared folders such as ~/.cache).
    fs::path parent = dir.parent_path();
    // The root is its own parent, which ends the recursion. With /home/u present but .cache
    // missing, a call for /home/u/.cache/x makes .cache first, then x.
    if (parent != dir && !is_dir(parent)) {
        if (auto r = ensure_private_dir(parent, false); !r) return r;
    }
    if (mkdir(dir.c_str(), 0700) == 0) return {};
    if (errno != EEXIST) return platform::err(why(dir, std::string("cannot be made: ") + std::strerror(errno)));
    // Opened without following a link, so the checks and the mode change meet the folder itself.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return platform::err(why(dir, "is not a folder (or is a link)"));
    struct stat st{};
    platform::Result<void> out;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        out = platform::err(why(dir, "is not a folder"));
    } else if (st.st_uid != getuid()) {
        out = platform::err(why(dir, "belongs to another user"));
    } else if ((st.st_mode & 077) != 0) {
        // A folder with mode 0755 gives 0755 & 077 = 055, so it is refused or set to 0755 & 0700 =
        // 0700.
        if (!close_if_open) out = platform::err(why(dir, "is open to other users"));
        else if (fchmod(fd, st.st_mode & 0700) != 0)
            out = platform::err(why(dir, std::string("cannot be closed to other users: ") + std::strerror(errno)));
    }
    close(fd);
    return out;
}

platform::Result<fs::path> private_runtime_dir(const std::string& id) {
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/') {
        // The session's runtime folder is made by the login manager; one that is not ours
        // and closed is not used at all.
        struct stat st{};
        // lstat does not follow a link, so a linked folder fails S_ISDIR and the cache folder is
        // used instead.
        if (lstat(rt, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0)
            return fs::path(rt);
    }
    auto cache = xdg_base("XDG_CACHE_HOME", ".cache");
    if (!cache) return platform::err("there is no home folder for the program's runtime files");
    fs::path dir = *cache / (id + "-runtime");
    if (auto r = ensure_private_dir(dir, false); !r) return platform::err(r.error());
    return dir;
}

platform::Result<void> write_new_private_file(const fs::path& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return platform::err("the file " + path.string() + " cannot be made: " + std::strerror(errno));
    for (std::size_t done = 0; done < data.size();) {
        // A write may take only part of the data; done moves on by what was accepted and the loop
        // sends the rest.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first because close and unlink may overwrite errno.
            const int e = errno;
            close(fd);
            unlink(path.c_str());
            return platform::err("the file " + path.string() + " cannot be written: " + std::strerror(e));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so the file is removed here too.
    if (close(fd) != 0) {
        unlink(path.c_str());
        return platform::err("the file " + path.string() + " cannot be written: " + std::strerror(errno));
    }
    return {};
}

}  // namespace zelvon::linux_desktop

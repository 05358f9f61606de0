// The profile folder on the real filesystem. The engine keeps each origin's local storage in
// an SQLite file of its own under "localstorage/".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/private_paths.hpp"
#include "zelvon/platform/profile.hpp"

namespace zelvon::platform {
namespace {

// Works out where the profile lives, tests by real file operations whether it can be used, and
// lists or renames the storage files in it. probe_profile goes from the outside in: the folder
// must exist before it is opened, measured and handed to probe_write, which fills a file through
// write_all and returns the error number that is then sorted into a WriteFailure. No state is kept
// between calls.
bool write_all(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // A signal can interrupt the write before a byte is taken, so the same range is tried
        // again. A short write only moves done on: 4096 bytes taken as 1000 and then 3096 need two
        // rounds.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a page-sized probe and reads it back; the error number of the step that failed.
int probe_write(const std::string& folder, std::string& error) {
    const std::string path = folder + "/.write-probe-" + std::to_string(getpid());
    // The process id in the name keeps two running programs off each other's probe. O_TRUNC
    // empties one left behind earlier, and O_NOFOLLOW makes the open fail on a symbolic link
    // instead of writing through it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        error = "a file cannot be made in " + folder + ": " + std::strerror(e);
        return e;
    }
    std::string block(4096, '\0');
    // Repeating letters can be told from a block of zeros, which is what a hole in the file would
    // read as.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    int e = 0;
    // fsync belongs to the test: some filesystems report a lack of space or a device error only
    // when the data is flushed, after write has succeeded.
    if (!write_all(fd, block.data(), block.size()) || fsync(fd) != 0) {
        // Zero means success to the caller, so a failure that left errno at zero is returned as
        // EIO.
        e = errno ? errno : EIO;
        error = "a file in " + folder + " cannot be written: " + std::strerror(e);
    } else {
        std::string back(block.size(), '\0');
        // pread starts at offset 0; a plain read would start at the end, where the writing left
        // the file position.
        if (pread(fd, back.data(), back.size(), 0) != static_cast<ssize_t>(back.size()) || back != block) {
            e = EIO;
            error = "a file written in " + folder + " does not read back";
        }
    }
    ::close(fd);
    ::unlink(path.c_str());
    return e;
}

}  // namespace

std::string profile_folder(const std::string& identifier) {
    auto base = linux_desktop::xdg_base("XDG_DATA_HOME", ".local/share");
    // An empty result means no base folder was found, and probe_profile reports it as a missing
    // home folder.
    if (!base) return {};
    return (*base / (identifier.empty() ? "zelvon" : identifier)).string();
}

ProfileProbe probe_profile(const std::string& folder) {
    ProfileProbe p;
    p.folder = folder;
    struct stat st{};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0) {
        p.error = folder.empty() ? "there is no home folder" : folder + ": " + std::strerror(errno);
        return p;
    }
    p.exists = S_ISDIR(st.st_mode);
    if (!p.exists) {
        p.error = folder + " is not a folder";
        return p;
    }
    if (DIR* d = ::opendir(folder.c_str())) {
        p.readable = true;
        ::closedir(d);
    }
    if (!p.readable) p.error = folder + " cannot be read: " + std::strerror(errno);
    struct statvfs vfs{};
    // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000. The cast comes before the multiplication so that the
    // product is computed in 64 bits.
    if (::statvfs(folder.c_str(), &vfs) == 0) p.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    std::string write_error;
    const int e = probe_write(folder, write_error);
    p.writable = e == 0;
    // A used-up quota counts as a full disk, and missing permission as a read-only place. The EIO
    // of a failed read-back ends up as other.
    p.write_failure = e == 0                                          ? WriteFailure::none
                      : e == ENOSPC || e == EDQUOT                    ? WriteFailure::no_space
                      : e == EROFS || e == EACCES || e == EPERM       ? WriteFailure::read_only
                                                                      : WriteFailure::other;
    // An earlier read error is kept, so a folder that can be neither read nor written reports the
    // reading, while write_failure still tells why the writing failed.
    if (!p.writable && p.error.empty()) p.error = write_error;
    return p;
}

std::vector<StorageFile> profile_storage_files(const std::string& folder) {
    std::vector<StorageFile> out;
    const std::string dir = folder + "/localstorage";
    DIR* d = ::opendir(dir.c_str());
    // A folder that is missing or cannot be opened gives the same empty list as one without
    // databases.
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const std::string ext = ".localstorage";
        // The length is tested first because the subtraction would wrap round for a name shorter
        // than the 13-character ending. A name that is nothing but the ending is skipped, and so
        // is a journal such as a.localstorage-wal.
        if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
        StorageFile f;
        f.path = dir + "/" + name;
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        // The type and size are taken from the open descriptor, so they describe the very file
        // whose first bytes are read next, even if the name is replaced meanwhile.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            f.size = static_cast<std::uint64_t>(st.st_size);
            char head[100];
            const ssize_t n = pread(fd, head, sizeof head, 0);
            // The explicit length keeps zero bytes in the header. A file under 100 bytes gives a
            // shorter header, and an empty file is still listed, with no header bytes.
            if (n > 0) f.header.assign(head, static_cast<std::size_t>(n));
            out.push_back(std::move(f));
        }
        ::close(fd);
    }
    ::closedir(d);
    return out;
}

Result<std::string> set_aside_file(const std::string& path, const std::string& suffix) {
    const std::string target = path + suffix;
    struct stat st{};
    // rename would silently replace an existing target, so an earlier file set aside under the
    // same suffix stops the call before anything moves. lstat also notices a symbolic link that
    // points nowhere.
    if (::lstat(target.c_str(), &st) == 0) return err(target + " is already there");
    if (::rename(path.c_str(), target.c_str()) != 0)
        return err(path + " cannot be renamed: " + std::strerror(errno));
    // The journals belong to the file they came with; left in place, the engine would apply
    // them to the new, empty database.
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
        const std::string from = path + journal;
        // The journal's ending goes after the suffix, so its name still matches the renamed
        // database: with the suffix .old, a.localstorage-wal becomes a.localstorage.old-wal.
        if (::lstat(from.c_str(), &st) == 0) (void)::rename(from.c_str(), (target + journal).c_str());
    }
    return target;
}

}  // namespace zelvon::platform

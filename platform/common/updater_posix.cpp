// The updater's platform part on POSIX systems: OpenSSL for the signature and the hash, and
// a package file renamed over the program.
#include "platform/common/updater_backend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zelvon::platform::updater {
namespace {

// Reads errno, so it has to be called directly after the system call that failed.
Err<std::string> fail(const char* what) { return err(std::string(what) + ": " + std::strerror(errno)); }

}  // namespace

std::optional<std::string> base64_decode_checked(std::string_view text, std::size_t padding) {
    // Room for three bytes per four characters, padding included, because the decoder writes zero
    // bytes for the '=' too.
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as data.
    out.resize(static_cast<std::size_t>(n) - padding);
    // For "QQ==" n is 3 and padding 2, which leaves the one real byte.
    return out;
}

bool ed25519_verify(const std::string& public_key, std::string_view signature, std::string_view message) {
    // A key of the wrong length gives null here and so counts as a failed verification.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named, since Ed25519 does its own hashing and takes the message in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; errors may be negative, which would turn into true without the
    // comparison.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Blake2b512::Blake2b512() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // A failed setup leaves state_ null, which ok() reports and the other methods tolerate.
    if (ctx && EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    state_ = ctx;
}
Blake2b512::~Blake2b512() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }
void Blake2b512::update(std::string_view data) {
    if (state_) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data.data(), data.size());
}
// Ends the hash, so it is called once and after the last update.
std::optional<std::string> Blake2b512::finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!state_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(state_), out, &length) != 1) return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), length);
}

Result<std::shared_ptr<PackageFile>> PackageFile::create(const std::string& program_path) {
    // In the program's own directory, because rename cannot cross file systems.
    std::string temp = program_path + ".update-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return err("the update could not be written beside the program: " + std::string(std::strerror(errno)));
    // Plain new, as make_shared cannot reach the private constructor. The object now owns both the
    // descriptor and the file.
    return std::shared_ptr<PackageFile>(new PackageFile(fd, name.data()));
}

PackageFile::~PackageFile() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    // After an install the temporary name is gone, so there is nothing left to remove.
    if (!installed_) unlink(path_.c_str());
}

Result<void> PackageFile::write(std::string_view data) {
    for (std::size_t done = 0; done < data.size();) {
        // May take fewer bytes than offered, so the loop goes on from where it stopped.
        ssize_t n = ::write(static_cast<int>(handle_), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("the update could not be written");
        done += static_cast<std::size_t>(n);
    }
    // Counted only once the whole chunk is written; read_all relies on it for its length.
    size_ += data.size();
    return {};
}

Result<std::string> PackageFile::read_all() const {
    std::string out(size_, '\0');
    for (std::size_t done = 0; done < out.size();) {
        // Reads at a given offset and so leaves the position for further writes alone. A result of
        // 0 means the file is shorter than expected and is an error, not a reason to loop.
        ssize_t n = pread(static_cast<int>(handle_), out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("the update could not be read back");
        done += static_cast<std::size_t>(n);
    }
    return out;
}

Result<void> PackageFile::install_over(const std::string& program_path) {
    const int fd = static_cast<int>(handle_);
    // mkstemp creates the file for its owner only and not executable.
    if (fchmod(fd, 0755) != 0) return fail("the update could not be made runnable");
    // Flushed before the rename, so the program's name does not come to point at contents still
    // waiting to be written.
    if (fsync(fd) != 0) return fail("the update could not be saved");
    if (rename(path_.c_str(), program_path.c_str()) != 0) return fail("the update could not replace the program");
    // Set only after the rename succeeded; on an earlier failure the destructor still deletes the
    // file.
    installed_ = true;
    return {};
}

}  // namespace zelvon::platform::updater

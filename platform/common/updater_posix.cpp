// The updater on POSIX systems: OpenSSL's Ed25519 and BLAKE2b, and a program file
// replaced by rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/common/updater_detail.hpp"
#include "zelvon/platform/updater.hpp"

namespace zelvon::platform::updater {
namespace detail {

bool ed25519_verify(const std::string& public_key, std::string_view signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
    return std::string(reinterpret_cast<char*>(digest), length);
}

}  // namespace detail

Result<void> install_package(std::string_view package, const std::string& program_path) {
    std::string temp = program_path + ".update-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return err("the update could not be written beside the program: " + std::string(std::strerror(errno)));
    auto fail = [&](const char* what) {
        std::string text = std::string(what) + ": " + std::strerror(errno);
        close(fd);
        unlink(name.data());
        return err(std::move(text));
    };
    for (std::size_t done = 0; done < package.size();) {
        ssize_t n = write(fd, package.data() + done, package.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("the update could not be written");
        done += static_cast<std::size_t>(n);
    }
    if (fchmod(fd, 0755) != 0) return fail("the update could not be made runnable");
    if (fsync(fd) != 0) return fail("the update could not be saved");
    close(fd);
    if (rename(name.data(), program_path.c_str()) != 0) {
        std::string text = std::string("the update could not replace the program: ") + std::strerror(errno);
        unlink(name.data());
        return err(std::move(text));
    }
    return {};
}

}  // namespace zelvon::platform::updater

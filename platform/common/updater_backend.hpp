#pragma once
// What the updater needs of its platform: Base64, Ed25519 signatures, BLAKE2b-512, and the package
// file that is written beside the program and then takes its place. updater_posix.cpp
// (OpenSSL, POSIX files) and platform/windows/updater_win.cpp implement it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvon/platform/result.hpp"

namespace zelvon::platform::updater {

// Base64 that has passed the updater's strict checks (alphabet, length a multiple of 4,
// `padding` '=' at the end only), decoded by the platform's library.
std::optional<std::string> base64_decode_checked(std::string_view text, std::size_t padding);

bool ed25519_verify(const std::string& public_key, std::string_view signature, std::string_view message);

class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;
    bool ok() const { return state_ != nullptr; }
    void update(std::string_view data);
    std::optional<std::string> finish();

private:
    void* state_ = nullptr;
};

inline std::optional<std::string> blake2b512(std::string_view data) {
    Blake2b512 h;
    if (!h.ok()) return std::nullopt;
    h.update(data);
    return h.finish();
}

// The package on its way in: a temporary file beside the program that the install puts in
// its place. Until then (and when anything fails) the file goes with this object.
class PackageFile {
public:
    static Result<std::shared_ptr<PackageFile>> create(const std::string& program_path);
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    ~PackageFile();

    Result<void> write(std::string_view data);
    // The whole file again, for the signature form that signs the package itself.
    Result<std::string> read_all() const;
    Result<void> install_over(const std::string& program_path);

private:
    PackageFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    std::intptr_t handle_ = -1;  // a descriptor or a HANDLE
    std::string path_;
    std::uint64_t size_ = 0;
    bool installed_ = false;
};

}  // namespace zelvon::platform::updater

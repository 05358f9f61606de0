// The updater's platform part on Windows: libgcrypt (linked in) for the Ed25519 signature
// and BLAKE2b-512, and a package file beside the program that takes the program's place.
#include "platform/common/updater_backend.hpp"

#include <gcrypt.h>

#include <mutex>
#include <random>

#include "platform/windows/wide.hpp"
#include "zelvon/platform/system.hpp"

#include <windows.h>
#include <wincrypt.h>

namespace zelvon::platform::updater {
namespace {

// libgcrypt must be set up before its first use, and either the signature check or the hash may
// come first, on any thread. The version check has to precede the control calls, and the finishing
// call comes last.
void init_gcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Takes the thread's last error, so it must be called straight after the system call that failed.
Err<std::string> fail(const char* what) { return err(std::string(what) + ": " + os_error_text(GetLastError())); }

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

std::optional<std::string> base64_decode_checked(std::string_view text, std::size_t) {
    // Empty text decodes to empty bytes. It must not reach the system call, which takes a length
    // of 0 to mean a NUL-terminated string and would read past the view.
    if (text.empty()) return std::string();
    DWORD size = 0;
    // The first call only measures, the second decodes into a buffer of that size and sets the
    // size to the bytes written.
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr))
        return std::nullopt;
    std::string out(size, '\0');
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

bool ed25519_verify(const std::string& public_key, std::string_view signature, std::string_view message) {
    // The expressions below read fixed lengths through bare pointers: 32 bytes of key, then
    // signature bytes 0 to 31 as r and 32 to 63 as s. Other sizes must stop here.
    if (public_key.size() != 32 || signature.size() != 64) return false;
    init_gcrypt();
    gcry_sexp_t key = nullptr, sig = nullptr, data = nullptr;
    // The chain stops at the first step that fails, so the result is true only when all three
    // expressions were built and the signature matches. The message goes in unhashed, because
    // EdDSA does its own SHA-512.
    bool ok = gcry_sexp_build(&key, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                              public_key.data()) == 0 &&
              gcry_sexp_build(&sig, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                              signature.data() + 32) == 0 &&
              gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                              static_cast<int>(message.size()), message.data()) == 0 &&
              gcry_pk_verify(sig, data, key) == 0;
    // Reached on success and failure alike; an expression that was not built is still null, which
    // the release ignores.
    gcry_sexp_release(key);
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    return ok;
}

Blake2b512::Blake2b512() {
    init_gcrypt();
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, GCRY_MD_BLAKE2B_512, 0) == 0) state_ = h;
}
Blake2b512::~Blake2b512() {
    if (state_) gcry_md_close(static_cast<gcry_md_hd_t>(state_));
}
void Blake2b512::update(std::string_view data) {
    if (state_) gcry_md_write(static_cast<gcry_md_hd_t>(state_), data.data(), data.size());
}
std::optional<std::string> Blake2b512::finish() {
    if (!state_) return std::nullopt;
    // Reading finalises the hash, so every update must come before it. The buffer belongs to the
    // digest handle and is copied out: 64 bytes for 512 bits.
    const unsigned char* out = gcry_md_read(static_cast<gcry_md_hd_t>(state_), GCRY_MD_BLAKE2B_512);
    if (!out) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), 64);
}

// The file is made in the program's own folder, so install_over can put it in place by a rename on
// the same volume.
Result<std::shared_ptr<PackageFile>> PackageFile::create(const std::string& program_path) {
    std::random_device rd;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "%08x", static_cast<unsigned>(rd()));
        const std::string path = program_path + ".update-" + suffix;
        // CREATE_NEW refuses a name that exists, so no other file is overwritten. Share mode 0
        // keeps others from opening the package while the handle is open.
        HANDLE h = CreateFileW(windows_desktop::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return std::shared_ptr<PackageFile>(new PackageFile(reinterpret_cast<std::intptr_t>(h), path));
        // Only a name already taken is worth another random suffix; other errors would come back
        // on each attempt.
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return err("the update could not be written beside the program: " + os_error_text(GetLastError()));
}

PackageFile::~PackageFile() {
    // The file is closed first, since it cannot be deleted while it is open without sharing. The
    // handle is -1 once install_over has closed it.
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    if (!installed_) DeleteFileW(windows_desktop::to_wide(path_).c_str());
}

Result<void> PackageFile::write(std::string_view data) {
    for (std::size_t done = 0; done < data.size();) {
        DWORD n = 0;
        // One call moves at most 1 MiB, which fits its 32-bit count: 2.5 MiB goes out as 1, 1 and
        // 0.5. The loop also carries on after a short write.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
        if (!WriteFile(as_handle(handle_), data.data() + done, chunk, &n, nullptr) || n == 0)
            return fail("the update could not be written");
        done += n;
    }
    // read_all takes its length from this total.
    size_ += data.size();
    return {};
}

Result<std::string> PackageFile::read_all() const {
    std::string out(size_, '\0');
    LARGE_INTEGER zero{};
    // Writing and reading share one file position, which stands at the end after a write.
    if (!SetFilePointerEx(as_handle(handle_), zero, nullptr, FILE_BEGIN)) return fail("the update could not be read back");
    for (std::size_t done = 0; done < out.size();) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 20));
        // Zero bytes read means the file ended before size_ bytes; without this test the loop
        // would never finish.
        if (!ReadFile(as_handle(handle_), out.data() + done, chunk, &n, nullptr) || n == 0)
            return fail("the update could not be read back");
        done += n;
    }
    LARGE_INTEGER end{};
    // Back to the end, so that a later write appends instead of overwriting the start.
    SetFilePointerEx(as_handle(handle_), end, nullptr, FILE_END);
    return out;
}

// A running program's file cannot be overwritten, but it can be renamed: the old program
// steps aside (and is removed at the next install), the package takes its name.
Result<void> PackageFile::install_over(const std::string& program_path) {
    // The contents are flushed to disk before the file takes the program's name.
    if (!FlushFileBuffers(as_handle(handle_))) return fail("the update could not be saved");
    // The handle shares nothing, so the rename below would fail while it is open. From here on
    // write and read_all can no longer be used.
    CloseHandle(as_handle(handle_));
    handle_ = -1;
    const std::wstring program = windows_desktop::to_wide(program_path);
    const std::wstring old = program + L".old";
    DeleteFileW(old.c_str());
    // With no program in place there is nothing to move aside, and nothing to move back if the
    // next step fails.
    const bool had_program = GetFileAttributesW(program.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (had_program && !MoveFileExW(program.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail("the update could not replace the program");
    if (!MoveFileExW(windows_desktop::to_wide(path_).c_str(), program.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The error text is taken before the old program is moved back, as that call may change
        // the last error.
        auto failed = fail("the update could not replace the program");
        if (had_program) MoveFileExW(old.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING);
        return failed;
    }
    // Tells the destructor to leave the file alone.
    installed_ = true;
    return {};
}

}  // namespace zelvon::platform::updater

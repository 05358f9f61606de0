// The profile folder on Windows: the web view's user-data folder. Its local storage is not an
// SQLite file, so there is no storage file to look at here; the folder itself is probed.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/windows/wide.hpp"
#include "zelvon/platform/profile.hpp"

namespace zelvon::platform {
namespace {

using windows_desktop::to_utf8;
using windows_desktop::to_wide;

// Turns a Windows error code into one line for the messages built below. Code 5 on an English
// system reads "Access is denied (os error 5)": the text's closing full stop and line break are
// trimmed so that the number can follow.
std::string system_text(DWORD code) {
    wchar_t* buf = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through this argument, hence the cast of &buf. Inserts are ignored because no arguments are
    // passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // A code without a text leaves buf null and n 0, so only the number is reported.
    std::wstring text(buf ? buf : L"", n);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
    return to_utf8(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::string profile_folder(const std::string& identifier) {
    PWSTR base = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)) && base) out = base;
    // The path is the caller's to free with CoTaskMemFree, so it is copied into out first.
    if (base) CoTaskMemFree(base);
    // An empty answer means the base folder is unknown; probe_profile turns it into an error of
    // its own.
    if (out.empty()) return {};
    return to_utf8(out + L"\\" + to_wide(identifier.empty() ? "zelvon" : identifier));
}

ProfileProbe probe_profile(const std::string& folder) {
    ProfileProbe p;
    p.folder = folder;
    const std::wstring dir = to_wide(folder);
    const DWORD attrs = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(dir.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass the directory test, so it is ruled
    // out first.
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        p.error = folder.empty() ? "there is no local application-data folder" : folder + " is not a folder";
        return p;
    }
    p.exists = true;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
    p.readable = find != INVALID_HANDLE_VALUE;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    if (!p.readable) p.error = folder + " cannot be read: " + system_text(GetLastError());
    ULARGE_INTEGER free_to_caller{};
    // On failure free_bytes keeps its default and the probe goes on.
    if (GetDiskFreeSpaceExW(dir.c_str(), &free_to_caller, nullptr, nullptr)) p.free_bytes = free_to_caller.QuadPart;

    const std::wstring probe = dir + L"\\.write-probe-" + std::to_wstring(GetCurrentProcessId());
    // Opened unshared, and deleted by the system when the handle closes, so no exit path has to
    // remove it.
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD code = 0;
    if (h == INVALID_HANDLE_VALUE) {
        code = GetLastError();
    } else {
        std::string block(4096, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
        DWORD n = 0;
        // The flush pushes the block out of the cache, so a failure that a buffered write would
        // hide can show here.
        if (!WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &n, nullptr) || n != block.size() ||
            !FlushFileBuffers(h)) {
            code = GetLastError();
        } else {
            std::string back(block.size(), '\0');
            // The write left the position at 4096, the end of the file; without rewinding, the
            // read would get 0 bytes.
            SetFilePointer(h, 0, nullptr, FILE_BEGIN);
            if (!ReadFile(h, back.data(), static_cast<DWORD>(back.size()), &n, nullptr) || n != back.size() || back != block)
                code = ERROR_READ_FAULT;
        }
        CloseHandle(h);
    }
    p.writable = code == 0;
    p.write_failure = code == 0                                                    ? WriteFailure::none
                      : code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL  ? WriteFailure::no_space
                      : code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT ? WriteFailure::read_only
                                                                                   : WriteFailure::other;
    // A read error found earlier is kept; writable and write_failure still tell of this one.
    if (!p.writable && p.error.empty()) p.error = "a file in " + folder + " cannot be written: " + system_text(code);
    return p;
}

std::vector<StorageFile> profile_storage_files(const std::string&) { return {}; }

Result<std::string> set_aside_file(const std::string& path, const std::string& suffix) {
    const std::string target = path + suffix;
    // Without flags the move fails when the target exists, so an earlier set-aside file is not
    // overwritten.
    if (!MoveFileExW(to_wide(path).c_str(), to_wide(target).c_str(), 0))
        return err(path + " cannot be renamed: " + system_text(GetLastError()));
    return target;
}

}  // namespace zelvon::platform

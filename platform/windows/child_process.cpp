/*
 * Runs another program and, when asked to wait, collects its output, error text and exit code. The
 * name is resolved to a file first, then the path and arguments are quoted into one command line
 * that the child can split back into the same words. Without waiting, the child is started and its
 * handles are dropped. With waiting, it gets two pipes and an empty input, both pipes are read
 * until they close, and the exit code is taken last.
 */
#include "platform/windows/child_process.hpp"

#include "platform/windows/wide.hpp"

#include <windows.h>

#include <optional>
#include <thread>

namespace zelvon::windows_desktop {
namespace {

// Closes a handle once; null and INVALID_HANDLE_VALUE are no handle.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h) CloseHandle(h);
        h = nullptr;
    }
};

bool is_file(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Accepts C:\Tools, C:/Tools and \\server\share. Refuses an empty entry, a dot and C:Tools, whose
// meaning depends on the current folder.
bool absolute_dir(std::wstring_view d) {
    return (d.size() >= 3 && d[1] == L':' && (d[2] == L'\\' || d[2] == L'/')) || d.starts_with(L"\\\\");
}

// The program by name: the system folders first, then the absolute folders of PATH. The
// working directory is never searched, so a file planted there is not run in its place.
std::optional<std::wstring> find_program(std::string_view program) {
    std::wstring name = to_wide(program);
    if (name.empty()) return std::nullopt;
    // A name with a separator or colon is taken as it stands, without search or added extension.
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return is_file(name) ? std::optional(name) : std::nullopt;
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    std::vector<std::wstring> dirs;
    wchar_t buf[MAX_PATH];
    // A buffer that is too small makes the call answer the size it needs, which the upper bound
    // rejects.
    if (UINT n = GetSystemDirectoryW(buf, MAX_PATH); n > 0 && n < MAX_PATH) dirs.emplace_back(buf, n);
    if (UINT n = GetWindowsDirectoryW(buf, MAX_PATH); n > 0 && n < MAX_PATH) dirs.emplace_back(buf, n);
    if (DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0); n > 0) {
        std::wstring path(n, L'\0');
        // The first call counts the terminator and the second does not, so C:\A gives 5, then 4,
        // and the resize drops the extra character.
        path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
        std::size_t start = 0;
        while (start <= path.size()) {
            std::size_t end = path.find(L';', start);
            if (end == std::wstring::npos) end = path.size();
            std::wstring dir = path.substr(start, end - start);
            if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
            if (absolute_dir(dir)) dirs.push_back(std::move(dir));
            // Steps past the semicolon. For C:\A;D:\B, 9 characters long, start goes 0, 5, 10 and
            // the loop ends.
            start = end + 1;
        }
    }
    for (auto& dir : dirs) {
        // back() needs a non-empty string, which holds because empty PATH entries were refused and
        // the system folders were added only with a length above 0.
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        if (is_file(dir + name)) return dir + name;
    }
    return std::nullopt;
}

std::string read_all(HANDLE pipe) {
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}

platform::Err<std::string> last_error() { return platform::err(platform::os_error_text(GetLastError())); }

}  // namespace

// Quotes one argument so that the usual Windows command-line parsing gives it back unchanged.
// Plain words stay as they are, and an empty argument becomes a pair of quotes so that it is not
// lost.
std::wstring quote_argument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal except before a quote, where each one needs a partner.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// An error concerns finding or starting the program. A child that ends with a non-zero code still
// gives a result, with the code in it.
platform::Result<platform::ChildOutput> run_child(std::string_view program, const std::vector<std::string>& args,
                                                  bool wait) {
    auto path = find_program(program);
    if (!path) return platform::err("program not found");
    std::wstring cmd = quote_argument(*path);
    for (const auto& a : args) cmd += L" " + quote_argument(to_wide(a));

    PROCESS_INFORMATION pi{};
    platform::ChildOutput result;
    if (!wait) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(path->c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &si, &pi))
            return last_error();
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return result;
    }

    // Makes the pipe ends and NUL inheritable, which the handle list below requires.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE raw_out_r = nullptr, raw_out_w = nullptr, raw_err_r = nullptr, raw_err_w = nullptr;
    if (!CreatePipe(&raw_out_r, &raw_out_w, &sa, 0)) return last_error();
    Handle out_r(raw_out_r), out_w(raw_out_w);
    if (!CreatePipe(&raw_err_r, &raw_err_w, &sa, 0)) return last_error();
    Handle err_r(raw_err_r), err_w(raw_err_w);
    Handle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
    if (!in.h) return last_error();
    SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);

    // Only these three handles reach the child, whatever else this process holds inheritable.
    HANDLE inherit[3] = {in.h, out_w.h, err_w.h};
    SIZE_T list_size = 0;
    // This call is expected to fail; it is made to learn the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_buf(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buf.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return last_error();
    // Declared after the buffer and the handle array, so it is destroyed before them; both must
    // last until the list is deleted.
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST l;
        ~ListGuard() { DeleteProcThreadAttributeList(l); }
    } guard{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr,
                                   nullptr))
        return last_error();

    STARTUPINFOEXW si{};
    // The size is that of the extended structure, matching the EXTENDED_STARTUPINFO_PRESENT flag
    // below.
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in.h;
    si.StartupInfo.hStdOutput = out_w.h;
    si.StartupInfo.hStdError = err_w.h;
    si.lpAttributeList = list;
    if (!CreateProcessW(path->c_str(), cmd.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi))
        return last_error();
    Handle process(pi.hProcess), thread(pi.hThread);
    // The child holds its own copies now; ours would keep the pipes open forever.
    out_w.reset();
    err_w.reset();
    in.reset();
    // Both pipes are drained at once, so a child that fills one never stalls on it.
    std::string err_text;
    std::thread err_reader([&] { err_text = read_all(err_r.h); });
    result.out = read_all(out_r.h);
    err_reader.join();
    result.err = std::move(err_text);
    // The pipes can close before the process ends, so the exit code has to wait for it.
    WaitForSingleObject(process.h, INFINITE);
    DWORD code = 0;
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    if (GetExitCodeProcess(process.h, &code)) result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace zelvon::windows_desktop

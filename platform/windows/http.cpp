// Plain GETs for the updater on WinHTTP: the system's proxy settings, certificates checked
// against the Windows store (WinHTTP's default), and no redirect followed: the caller checks
// each next address itself.
#include "zelvon/platform/http.hpp"

#include "zelvon/platform/result.hpp"

#include "platform/windows/wide.hpp"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <vector>

namespace zelvon::platform {
namespace {

using zelvon::windows_desktop::to_utf8;
using zelvon::windows_desktop::to_wide;

constexpr int kTimeoutMs = 60000;

// Closes its handle at the end of the scope, so every early return of http_get releases what it
// opened. Copying is disabled because two owners would close the same handle twice.
struct InternetHandle {
    HINTERNET h = nullptr;
    explicit InternetHandle(HINTERNET v) : h(v) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (h) WinHttpCloseHandle(h);
    }
};

// The error code is taken before the message is built, since later calls may overwrite the
// thread's last error. Call it directly after the call that failed.
std::string failure(const std::string& what, const std::string& url) {
    const DWORD code = GetLastError();
    return what + " " + url + ": " + os_error_text(code);
}

// Asks twice: the first call has no buffer and must fail with ERROR_INSUFFICIENT_BUFFER, which
// yields the size needed in bytes. After the second call the size no longer counts the terminator.
// For the value "1234" it is 10 bytes at first, then 8, so the string is cut to 4 characters.
std::optional<std::wstring> header(HINTERNET request, DWORD info) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

HINTERNET open_session() {
    // The automatic proxy (Windows 8.1 on) reads the user's settings; older systems the
    // machine's WinHTTP proxy.
    HINTERNET s = WinHttpOpen(L"Zelvon-Updater", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!s)
        s = WinHttpOpen(L"Zelvon-Updater", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    return s;
}

}  // namespace

// Returns the status of any response that arrived, errors such as 404 included; an error result
// means that no usable answer came or the transfer was cut off. Only a 2xx answer has its body
// read and reaches the started and chunk callbacks.
Result<int> http_get(const std::string& url, const HttpReceiver& receiver) {
    const std::wstring wurl = to_wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into wurl instead of a copy. The parts
    // are therefore not null-terminated, need their lengths, and last only as long as wurl.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wurl.c_str(), static_cast<DWORD>(wurl.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP))
        return err("not a web address: " + url);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The fragment stays with the client.
    std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (auto hash = path.find(L'#'); hash != std::wstring::npos) path.erase(hash);
    if (path.empty()) path = L"/";

    InternetHandle session(open_session());
    if (!session.h) return err(failure("could not reach", url));
    // In order: resolving the name, connecting, sending and receiving.
    WinHttpSetTimeouts(session.h, kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
    InternetHandle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (!connection.h) return err(failure("could not reach", url));
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    InternetHandle request(WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request.h) return err(failure("could not reach", url));
    // Must be set before the request is sent, as WinHTTP would otherwise follow redirects on its
    // own.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never))
        return err(failure("could not prepare the request to", url));
    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr))
        return err(failure("could not reach", url));

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return err(failure("no status from", url));
    // A redirect without a Location header is reported as an empty string. The 3xx status is still
    // returned to the caller further down.
    if (status >= 300 && status <= 399 && receiver.redirected) {
        auto location = header(request.h, WINHTTP_QUERY_LOCATION);
        receiver.redirected(location ? to_utf8(*location) : std::string());
    }
    // WinHTTP's timeouts are per operation; the whole request's deadline is checked between them.
    std::optional<Instant> deadline = receiver.deadline;
    // Reads the deadline by reference, so the one set later for the body takes effect in the same
    // check.
    const auto past_deadline = [&] { return deadline && now() >= *deadline; };
    const auto deadline_error = [&] { return err("the request to " + url + " " + std::string(kHttpPastDeadline)); };
    if (past_deadline()) return deadline_error();
    if (status < 200 || status > 299) return static_cast<int>(status);
    std::optional<std::uint64_t> length;
    // A missing, non-numeric or overflowing length leaves this empty, and the transfer goes ahead
    // with the size unknown.
    if (auto text = header(request.h, WINHTTP_QUERY_CONTENT_LENGTH)) {
        try {
            length = std::stoull(to_utf8(*text));
        } catch (const std::exception&) {
        }
    }
    // Replaces the deadline used so far, now that the expected length is known.
    if (receiver.body_deadline) deadline = receiver.body_deadline(length);
    if (receiver.started) receiver.started(length);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD n = 0;
        if (!WinHttpReadData(request.h, buffer.data(), static_cast<DWORD>(buffer.size()), &n))
            return err(failure("the transfer failed from", url));
        // Checked before the end of the body is recognised, so a transfer that finishes too late
        // still fails. A blocked read can overrun the deadline until its own timeout ends it.
        if (past_deadline()) return deadline_error();
        if (n == 0) break;
        // The view points into the buffer that the next read overwrites, so a receiver that keeps
        // the data must copy it. Returning false stops the transfer.
        if (receiver.chunk && !receiver.chunk(std::string_view(buffer.data(), n))) return err("the transfer was stopped");
    }
    return static_cast<int>(status);
}

}  // namespace zelvon::platform

#pragma once
// A plain HTTP(S) GET for the updater: the feed and the package. Blocking: call it off the
// main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zelvon/platform/result.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::platform {

struct HttpReceiver {
    // Called once, when the status is 2xx, with the body's length when the server gives it.
    std::function<void(std::optional<std::uint64_t> length)> started;
    // Called for each piece of the body; answering false stops the transfer.
    std::function<bool(std::string_view chunk)> chunk;
    // Called for a 3xx answer with its Location header as sent (possibly relative).
    std::function<void(std::string_view location)> redirected{};
    // The instant by which the whole request has ended, the answer's head and body included
    // (none: only the per-read timeout applies) ...
    std::optional<Instant> deadline{};
    // ... and, once a 2xx answer has begun, the one that this gives for the body's length.
    std::function<std::optional<Instant>(std::optional<std::uint64_t> length)> body_deadline{};
};

// Answers the status code; a status outside 2xx delivers no body. Redirects are never
// followed: the caller checks the next address itself. Fails only when no answer came
// (address, connection, TLS, a stopped transfer, a deadline passed: `kHttpPastDeadline`).
inline constexpr std::string_view kHttpPastDeadline = "ran past its time limit";
Result<int> http_get(const std::string& url, const HttpReceiver& receiver);

}  // namespace zelvon::platform

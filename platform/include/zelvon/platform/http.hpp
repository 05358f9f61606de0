#pragma once
// A plain HTTP(S) GET for the updater: the feed and the package. Blocking: call it off the
// main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

struct HttpReceiver {
    // Called once, when the status is 2xx, with the body's length when the server gives it.
    std::function<void(std::optional<std::uint64_t> length)> started;
    // Called for each piece of the body; answering false stops the transfer.
    std::function<bool(std::string_view chunk)> chunk;
    // Called for a 3xx answer with its Location header as sent (possibly relative).
    std::function<void(std::string_view location)> redirected{};
};

// Answers the status code; a status outside 2xx delivers no body. Redirects are never
// followed: the caller checks the next address itself. Fails only when no answer came
// (address, connection, TLS, a stopped transfer).
Result<int> http_get(const std::string& url, const HttpReceiver& receiver);

}  // namespace zelvon::platform

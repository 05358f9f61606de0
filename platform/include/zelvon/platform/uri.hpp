#pragma once
// Web addresses taken apart by the platform's own URI parser, so that decisions about an
// address (which host, which scheme) are made on what a client would actually connect to,
// never on a text prefix.
#include <string>

#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

struct UriParts {
    std::string scheme;    // lower case
    std::string userinfo;  // empty when there is none
    std::string host;      // lower case; an IPv6 literal without its brackets
    int port = -1;         // -1 when the address names none
    std::string path;
};

// An absolute address; a relative or malformed one fails.
Result<UriParts> parse_uri(const std::string& text);

// A reference (as a Location header gives it) made absolute against the address it came from.
Result<std::string> resolve_uri(const std::string& base, const std::string& reference);

}  // namespace zelvon::platform

#pragma once
// Brotli (RFC 7932) decoding, for the embedded page assets, which are stored compressed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvon::platform {

// The decoded bytes of one complete Brotli stream; none when the stream is malformed, cut
// short or followed by further bytes. `size_hint` (the expected size, if known) only
// saves reallocations.
std::optional<std::string> brotli_decompress(std::string_view stream, std::size_t size_hint = 0);

}  // namespace zelvon::platform

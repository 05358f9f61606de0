/*
 * Decodes a complete Brotli stream held in memory with the Brotli library, collecting the output
 * in pieces of 64 KiB for as long as the library asks for more room.
 */
#include "platform/common/brotli_decode.hpp"

#include <brotli/decode.h>

#include <cstdint>

namespace zelvon::platform {

std::optional<std::string> brotli_decode(const std::string& in) {
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!s) return std::nullopt;
    std::string out;
    const auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
    std::size_t avail_in = in.size();
    BrotliDecoderResult r;
    do {
        uint8_t buf[65536];
        uint8_t* next_out = buf;
        std::size_t avail_out = sizeof(buf);
        r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buf), sizeof(buf) - avail_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(s);
    // The whole input was offered from the start, so a request for more input means a truncated
    // stream and fails like an error.
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace zelvon::platform

// The Brotli decoder against the reference encoder: every quality and window the
// encoder offers, on inputs that reach the static dictionary and its transforms, the
// context modes, stored blocks and long back-references; and the refusals.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <random>
#include <string>

#include "zelvon/platform/brotli.hpp"

namespace {

std::string encode(const std::string& in, int quality, int lgwin, BrotliEncoderMode mode = BROTLI_MODE_GENERIC) {
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size()) + 64;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(quality, lgwin, mode, in.size(), reinterpret_cast<const uint8_t*>(in.data()),
                                      &size, reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string prose(std::size_t n) {
    // Words and punctuation the static dictionary holds, in varying case, so the encoder
    // picks dictionary references with their transforms.
    static const char* words[] = {"the ", "The ", "information ", "THE ", "and ", "of the ", "<div class=\"",
                                  "\">", "function ", "return ", "Windows ", "microphone, ", "dictation. ",
                                  "kata ", "Pengaturan ", "selesai\n", "\xc3\xa9t\xc3\xa9 ", "\xe6\x97\xa5\xe6\x9c\xac "};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) s += words[rng() % std::size(words)];
    return s;
}

std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

struct Input {
    const char* name;
    std::string bytes;
};

TEST(BrotliDecode, RoundTripsWhatTheReferenceEncoderWrites) {
    // Beyond a 1 KiB window the far copies of the mixed input become dictionary
    // distances for the small windows, and plain back-references for the large ones.
    std::string mixed = prose(20000) + noise(20000, 3) + prose(20000) + std::string(70000, 'z') + prose(3000);
    const std::vector<Input> inputs = {
        {"empty", ""},
        {"one byte", "a"},
        {"prose", prose(60000)},
        {"noise (stored blocks)", noise(40000, 1)},
        {"zeros", std::string(300000, '\0')},
        {"mixed, far back-references", mixed},
    };
    for (const auto& in : inputs) {
        for (int quality : {0, 1, 5, 11}) {
            for (int lgwin : {10, 16, 24}) {
                for (auto mode : {BROTLI_MODE_GENERIC, BROTLI_MODE_TEXT}) {
                    const std::string stream = encode(in.bytes, quality, lgwin, mode);
                    const auto out = zelvon::platform::brotli_decompress(stream, in.bytes.size());
                    ASSERT_TRUE(out.has_value()) << in.name << " q" << quality << " w" << lgwin;
                    ASSERT_EQ(out->size(), in.bytes.size()) << in.name << " q" << quality << " w" << lgwin;
                    ASSERT_TRUE(*out == in.bytes) << in.name << " q" << quality << " w" << lgwin;
                }
            }
        }
    }
}

TEST(BrotliDecode, RefusesCutShortCorruptAndTrailingStreams) {
    const std::string text = prose(20000);
    const std::string stream = encode(text, 11, 22);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, stream.size() / 3, stream.size() / 2, stream.size() - 1})
        EXPECT_FALSE(zelvon::platform::brotli_decompress(stream.substr(0, cut))) << "cut at " << cut;
    EXPECT_FALSE(zelvon::platform::brotli_decompress(stream + '\0'));
    EXPECT_FALSE(zelvon::platform::brotli_decompress(stream + stream));
    // Damage anywhere is refused or decodes to something; it never reads or writes out of
    // bounds, which is what this checks.
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        std::string bad = stream;
        bad[rng() % bad.size()] ^= static_cast<char>(1 << (rng() % 8));
        (void)zelvon::platform::brotli_decompress(bad);
    }
}

}  // namespace

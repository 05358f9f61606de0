#pragma once
// The key hash of the embedded-asset lookup. The build-time generator and the
// program must agree on it bit for bit, so it lives here, header-only.
#include <cstdint>
#include <string_view>

namespace zelvon::shell::context {

struct AssetKeyHash {
    std::uint32_t bucket;  // selects the displacement pair
    std::uint32_t f1, f2;  // combined with the pair to give the slot
};

inline std::uint64_t asset_hash_mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

inline AssetKeyHash asset_key_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    const std::uint64_t a = asset_hash_mix(h);
    const std::uint64_t b = asset_hash_mix(a ^ seed);
    return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32),
            static_cast<std::uint32_t>(b)};
}

// Unsigned 32-bit arithmetic wraps, on purpose.
inline std::uint32_t asset_slot(const AssetKeyHash& h, std::uint32_t d1, std::uint32_t d2,
                                std::uint32_t slots) {
    return (d2 + h.f1 * d1 + h.f2) % slots;
}

}  // namespace zelvon::shell::context

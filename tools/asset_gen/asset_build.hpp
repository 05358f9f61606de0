#pragma once
// Turning the front end's build output into the embedded-asset table: reading the
// files, compressing them, hashing the scripts and laying out the lookup.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvon::asset_gen {

// "'sha256-" + Base64 of the SHA-256 of `bytes` + "'".
std::string hash_source(std::string_view bytes);

// The text of every inline script (a script element without a src attribute) of a page.
std::vector<std::string> inline_scripts(std::string_view html);

std::string brotli_compress(std::string_view bytes);

struct PerfectHash {
    std::uint64_t seed = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<std::size_t> order;  // order[slot]: the index of the key stored in that slot
};
// A perfect hash over distinct keys, deterministic for the same keys.
PerfectHash build_perfect_hash(const std::vector<std::string>& keys);

struct DistFile {
    std::string key;  // "/" + the path relative to the build output, "/" separators
    std::string bytes;
};
// Every regular file under `dir`, at any depth, sorted by key.
std::vector<DistFile> read_dist(const std::filesystem::path& dir);

struct BuiltEntry {
    std::string key;
    std::string stream;
    std::size_t decoded_size = 0;
};
struct BuiltTable {
    std::vector<BuiltEntry> entries;  // in lookup-slot order
    std::uint64_t seed = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<std::string> script_hashes;  // ".js" files: those the pages load first, then by key
    std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;  // ".html" files
};
// The same table whatever the order of `files`.
BuiltTable build_table(std::vector<DistFile> files);

// C++ source defining `zelvon::shell::context::embedded_assets()` over `table`.
std::string table_source(const BuiltTable& table);

}  // namespace zelvon::asset_gen

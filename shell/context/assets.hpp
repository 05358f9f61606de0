#pragma once
// The front end's files, compiled into the program as Brotli streams, and the rules
// by which every backend serves them to the windows' pages.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvon/platform/app.hpp"

namespace zelvon::shell::context {

struct AssetEntry {
    std::string_view key;     // "/index.html": leading "/", "/" separators, case-sensitive
    std::string_view stream;  // the whole file as one Brotli stream
    std::size_t decoded_size = 0;  // a reservation hint only; the stream decides
};

enum class CspHashKind { Script, Style };
struct CspHashSource {
    CspHashKind kind = CspHashKind::Script;
    std::string_view text;  // "'sha256-<base64>'"
};

struct PageHashes {
    std::string_view page;  // a page's key
    std::span<const CspHashSource> hashes;  // its inline scripts
};

// Read-only views over data generated at build time (or held by a test); cheap to copy.
struct AssetTable {
    // Entries in lookup-slot order: a key's slot comes from `seed` and its bucket's
    // displacement pair (asset_lookup.hpp).
    std::span<const AssetEntry> entries;
    std::uint64_t seed = 0;
    std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::span<const CspHashSource> script_hashes;  // one per ".js" file
    std::span<const PageHashes> page_hashes;       // one per ".html" file

    const AssetEntry* find(std::string_view key) const;
};

// The table generated from the front end's build output of this very build.
const AssetTable& embedded_assets();

// The asset provider.
// The decoded bytes of exactly `key`; nothing when absent or when its stream does not decode.
std::optional<std::string> asset_get(const AssetTable& table, std::string_view key);
// The script hashes followed by the hash sources of `page_key`'s own inline scripts.
std::vector<CspHashSource> asset_hashes(const AssetTable& table, std::string_view page_key);
// Every key with its stored (compressed) size.
std::vector<std::pair<std::string_view, std::size_t>> asset_listing(const AssetTable& table);

// The key a request path is first looked up under: one trailing "/" dropped,
// percent-escapes decoded (invalid UTF-8 becomes U+FFFD), "" meaning the start page.
std::string asset_request_key(std::string_view path);

// The policy header for a page: `policy` with its `script-src` made to hold 'self'
// and then `hashes`.
std::string page_policy(std::string_view policy, std::span<const CspHashSource> hashes);

// The content type of `body` sent for the requested (decoded) path.
std::string asset_content_type(std::string_view body, std::string_view requested_path);

// Serves one request path of the application's own origin: the entry, or the start
// page in its place, with its content type and, for pages, the policy header when a
// policy is in force. 404 only when neither the entry nor "/index.html" decodes.
platform::ServedAsset serve_asset(const AssetTable& table, std::optional<std::string_view> policy,
                                  std::string_view path);

// serve_asset bound to a table and the policy in force, in the form the backends take it.
std::function<platform::ServedAsset(std::string_view path)> asset_server(const AssetTable& table,
                                                                        std::optional<std::string> policy);

}  // namespace zelvon::shell::context

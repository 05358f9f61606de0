#include "tools/asset_gen/asset_build.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "shell/context/asset_lookup.hpp"

namespace zelvon::asset_gen {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive search for an ASCII needle.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && lower(hay[i + j]) == needle[j]) ++j;
        if (j == needle.size()) return i;
    }
    return std::string_view::npos;
}

// Writes bytes as a C++ string literal, split over lines; octal escapes always
// take three digits so that a following digit cannot join them.
void write_literal(std::ostringstream& out, std::string_view bytes) {
    out << '"';
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= 100) {
            out << "\"\n    \"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '?') {
            out << static_cast<char>(c);
            ++column;
        } else {
            const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)),
                                   static_cast<char>('0' + ((c >> 3) & 7)), static_cast<char>('0' + (c & 7))};
            out.write(digits, 4);
            column += 4;
        }
    }
    out << '"';
}

}  // namespace

std::string hash_source(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    // Four characters per three bytes, and the terminating NUL.
    char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), digest, static_cast<int>(digest_size));
    return "'sha256-" + std::string(text, static_cast<std::size_t>(length)) + "'";
}

namespace {

struct PageScripts {
    std::vector<std::string> inline_bodies;
    std::vector<std::string> sources;  // the src attributes, in page order
};

PageScripts page_scripts(std::string_view html) {
    PageScripts found;
    auto& scripts = found.inline_bodies;
    std::size_t i = 0;
    while (i < html.size()) {
        const std::size_t comment = html.find("<!--", i);
        const std::size_t tag = find_ci(html, "<script", i);
        if (tag == std::string_view::npos) break;
        if (comment != std::string_view::npos && comment < tag) {
            const std::size_t end = html.find("-->", comment + 4);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        std::size_t p = tag + 7;
        if (p < html.size() && !blank(html[p]) && html[p] != '>' && html[p] != '/') {
            i = p;  // "<scripts" or the like: not a script element
            continue;
        }
        bool has_src = false;
        while (p < html.size() && html[p] != '>') {
            if (blank(html[p]) || html[p] == '/') {
                ++p;
                continue;
            }
            std::string name;
            while (p < html.size() && !blank(html[p]) && html[p] != '=' && html[p] != '>' && html[p] != '/')
                name += lower(html[p++]);
            if (name == "src") has_src = true;
            while (p < html.size() && blank(html[p])) ++p;
            if (p < html.size() && html[p] == '=') {
                ++p;
                while (p < html.size() && blank(html[p])) ++p;
                std::size_t value = p, value_end = p;
                if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
                    const char quote = html[p];
                    const std::size_t close = html.find(quote, p + 1);
                    value = p + 1;
                    value_end = close == std::string_view::npos ? html.size() : close;
                    p = close == std::string_view::npos ? html.size() : close + 1;
                } else {
                    while (p < html.size() && !blank(html[p]) && html[p] != '>') ++p;
                    value_end = p;
                }
                if (name == "src") found.sources.emplace_back(html.substr(value, value_end - value));
            }
        }
        if (p >= html.size()) break;
        const std::size_t body = p + 1;
        const std::size_t close = find_ci(html, "</script", body);
        const std::size_t body_end = close == std::string_view::npos ? html.size() : close;
        if (!has_src) scripts.emplace_back(html.substr(body, body_end - body));
        i = body_end;
    }
    return found;
}

// The key a page's script source names, or "" for one outside the build output.
std::string source_key(std::string_view page_key, std::string_view src) {
    src = src.substr(0, src.find_first_of("?#"));
    if (src.empty() || src.find("://") != std::string_view::npos || src.starts_with("//")) return {};
    if (src.starts_with("/")) return std::string(src);
    while (src.starts_with("./")) src.remove_prefix(2);
    return std::string(page_key.substr(0, page_key.rfind('/') + 1)) + std::string(src);
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) { return page_scripts(html).inline_bodies; }

std::string brotli_compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
    PerfectHash ph;
    const std::size_t n = keys.size();
    if (n == 0) return ph;
    const std::size_t buckets = (n + 4) / 5;
    std::uint64_t seed = 0x243f6a8885a308d3ull;
    for (;;) {
        std::vector<zelvon::shell::context::AssetKeyHash> hashes;
        std::vector<std::vector<std::size_t>> members(buckets);
        for (std::size_t k = 0; k < n; ++k) {
            hashes.push_back(zelvon::shell::context::asset_key_hash(keys[k], seed));
            members[hashes.back().bucket % buckets].push_back(k);
        }
        std::vector<std::size_t> by_size(buckets);
        for (std::size_t b = 0; b < buckets; ++b) by_size[b] = b;
        std::stable_sort(by_size.begin(), by_size.end(),
                         [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });
        std::vector<std::pair<std::uint32_t, std::uint32_t>> disp(buckets, {0, 0});
        std::vector<std::size_t> slot_of(n, n);  // slot -> key, n meaning free
        bool placed_all = true;
        for (std::size_t b : by_size) {
            const auto& m = members[b];
            if (m.empty()) continue;
            bool placed = false;
            std::vector<std::uint32_t> slots(m.size());
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    bool ok = true;
                    for (std::size_t i = 0; i < m.size() && ok; ++i) {
                        slots[i] = zelvon::shell::context::asset_slot(hashes[m[i]], d1, d2, static_cast<std::uint32_t>(n));
                        if (slot_of[slots[i]] != n) ok = false;
                        for (std::size_t j = 0; j < i && ok; ++j) ok = slots[j] != slots[i];
                    }
                    if (!ok) continue;
                    for (std::size_t i = 0; i < m.size(); ++i) slot_of[slots[i]] = m[i];
                    disp[b] = {d1, d2};
                    placed = true;
                }
            }
            if (!placed) {
                placed_all = false;
                break;
            }
        }
        if (placed_all) {
            ph.seed = seed;
            ph.displacements = std::move(disp);
            ph.order = std::move(slot_of);
            return ph;
        }
        seed = zelvon::shell::context::asset_hash_mix(seed);
    }
}

std::vector<DistFile> read_dist(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::vector<DistFile> files;
    for (const auto& item : fs::recursive_directory_iterator(dir, fs::directory_options::follow_directory_symlink)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + item.path().string());
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.push_back({"/" + fs::relative(item.path(), dir).generic_string(), std::move(bytes).str()});
    }
    std::sort(files.begin(), files.end(), [](const DistFile& a, const DistFile& b) { return a.key < b.key; });
    return files;
}

BuiltTable build_table(std::vector<DistFile> files) {
    BuiltTable table;
    std::sort(files.begin(), files.end(), [](const DistFile& a, const DistFile& b) { return a.key < b.key; });
    // Compression dominates the build's time; the files are independent.
    std::vector<std::string> streams(files.size());
    const std::size_t workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::future<void>> jobs;
    for (std::size_t w = 0; w < workers; ++w) {
        jobs.push_back(std::async(std::launch::async, [&, w] {
            for (std::size_t i = w; i < files.size(); i += workers) streams[i] = brotli_compress(files[i].bytes);
        }));
    }
    for (auto& j : jobs) j.get();

    std::vector<std::string> keys;
    for (const DistFile& f : files) keys.push_back(f.key);
    const PerfectHash ph = build_perfect_hash(keys);
    table.seed = ph.seed;
    table.displacements = ph.displacements;
    for (std::size_t k : ph.order) {
        table.entries.push_back({files[k].key, std::move(streams[k]), files[k].bytes.size()});
    }
    auto ends_with = [](const std::string& s, std::string_view suffix) {
        return s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix;
    };
    // Scripts that the pages load come first, in the order the pages name them; the
    // chunks those load on demand follow in key order.
    std::vector<std::string> script_order;
    for (const DistFile& f : files) {
        if (!ends_with(f.key, ".html")) continue;
        const PageScripts scripts = page_scripts(f.bytes);
        std::vector<std::string> page;
        for (const std::string& script : scripts.inline_bodies) page.push_back(hash_source(script));
        table.page_hashes.emplace_back(f.key, std::move(page));
        for (const std::string& src : scripts.sources) script_order.push_back(source_key(f.key, src));
    }
    for (const DistFile& f : files) {
        if (ends_with(f.key, ".js")) script_order.push_back(f.key);
    }
    std::vector<std::string> hashed;
    for (const std::string& key : script_order) {
        if (std::find(hashed.begin(), hashed.end(), key) != hashed.end()) continue;
        const auto file = std::lower_bound(files.begin(), files.end(), key,
                                           [](const DistFile& f, const std::string& k) { return f.key < k; });
        if (file == files.end() || file->key != key || !ends_with(key, ".js")) continue;
        table.script_hashes.push_back(hash_source(file->bytes));
        hashed.push_back(key);
    }
    return table;
}

std::string table_source(const BuiltTable& table) {
    std::ostringstream out;
    out << "// Generated by asset_gen from the front end's build output. Do not edit.\n"
           "#include \"shell/context/assets.hpp\"\n\n"
           "namespace zelvon::shell::context {\nnamespace {\n\n";
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        out << "// " << table.entries[i].key.size() << "-byte key, " << table.entries[i].stream.size()
            << " stored bytes\nconstexpr char kStream" << i << "[] =\n    ";
        write_literal(out, table.entries[i].stream);
        out << ";\n";
    }
    if (!table.entries.empty()) {
        out << "\nconstexpr AssetEntry kEntries[] = {\n";
        for (std::size_t i = 0; i < table.entries.size(); ++i) {
            out << "    {";
            write_literal(out, table.entries[i].key);
            out << ", {kStream" << i << ", " << table.entries[i].stream.size() << "}, "
                << table.entries[i].decoded_size << "},\n";
        }
        out << "};\n\nconstexpr std::pair<std::uint32_t, std::uint32_t> kDisplacements[] = {\n";
        for (const auto& [d1, d2] : table.displacements) out << "    {" << d1 << "u, " << d2 << "u},\n";
        out << "};\n";
    }
    if (!table.script_hashes.empty()) {
        out << "\nconstexpr CspHashSource kScriptHashes[] = {\n";
        for (const std::string& h : table.script_hashes) out << "    {CspHashKind::Script, \"" << h << "\"},\n";
        out << "};\n";
    }
    for (std::size_t p = 0; p < table.page_hashes.size(); ++p) {
        if (table.page_hashes[p].second.empty()) continue;
        out << "\nconstexpr CspHashSource kPage" << p << "[] = {\n";
        for (const std::string& h : table.page_hashes[p].second) out << "    {CspHashKind::Script, \"" << h << "\"},\n";
        out << "};\n";
    }
    if (!table.page_hashes.empty()) {
        out << "\nconstexpr PageHashes kPages[] = {\n";
        for (std::size_t p = 0; p < table.page_hashes.size(); ++p) {
            out << "    {";
            write_literal(out, table.page_hashes[p].first);
            out << ", " << (table.page_hashes[p].second.empty() ? "{}" : "kPage" + std::to_string(p)) << "},\n";
        }
        out << "};\n";
    }
    out << "\n}  // namespace\n\nconst AssetTable& embedded_assets() {\n"
           "    static constexpr AssetTable table{"
        << (table.entries.empty() ? "{}" : "kEntries") << ", 0x" << std::hex << table.seed << std::dec << "ull, "
        << (table.entries.empty() ? "{}" : "kDisplacements") << ", "
        << (table.script_hashes.empty() ? "{}" : "kScriptHashes") << ", "
        << (table.page_hashes.empty() ? "{}" : "kPages") << "};\n    return table;\n}\n\n}  // namespace zelvon::shell::context\n";
    return out.str();
}

}  // namespace zelvon::asset_gen

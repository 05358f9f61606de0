/*
 * Answers request paths from a table of Brotli-compressed assets. A path is decoded and normalised
 * into a key, the key and some fallbacks are looked up with a single hash probe each, and the
 * first entry that decompresses becomes the response. Its content type comes from the bytes where
 * they are telling and from the extension otherwise, and HTML pages also get a security policy
 * extended with their hashes. The table is only read, so requests share no changing state.
 */
#include "shell/context/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "shell/context/asset_lookup.hpp"

namespace zelvon::shell::context {
namespace {

// The last candidate serve_asset tries, written with the leading slash that the lookup keys carry.
constexpr std::string_view kStartPage = "/index.html";

// Case counts here. The size test comes first because the subtraction would wrap for a string
// shorter than the suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A "%" without two hex digits
// after it is kept as it stands.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string: "%41" passes with 0 + 2 < 3, while "%4" is
        // copied literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]);
            const int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Each maximal ill-formed subsequence becomes one U+FFFD, as browsers do.
std::string utf8_lossy(std::string_view s) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Counts the continuation bytes the lead byte calls for. It stays 0 for bytes that cannot
        // start a sequence, such as 0x80 or 0xFF, and each of those is replaced on its own.
        int need = 0;
        // The bounds are narrowed for the first continuation byte only. After E0 and F0 this shuts
        // out overlong forms, after ED the surrogates, and after F4 values above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b == 0xE0) {
            need = 2, lo = 0xA0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            need = 2;
        } else if (b == 0xED) {
            need = 2, hi = 0x9F;
        } else if (b == 0xF0) {
            need = 3, lo = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            need = 3;
        } else if (b == 0xF4) {
            need = 3, hi = 0x8F;
        }
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < s.size()) {
            const auto c = static_cast<unsigned char>(s[j]);
            const unsigned char l = got == 0 ? lo : 0x80;
            const unsigned char h = got == 0 ? hi : 0xBF;
            // The offending byte is not consumed, as it may begin a character of its own: E2 82 41
            // yields one U+FFFD and then "A".
            if (c < l || c > h) break;
            ++j, ++got;
        }
        if (need > 0 && got == need) {
            out.append(s.substr(i, j - i));
        } else {
            out.append(kReplacement);
        }
        // j is at least i + 1, so the loop advances even on a bad lead byte.
        i = j;
    }
    return out;
}

// The decoded path with one trailing "/" dropped first, and the leading "/" dropped after.
std::string request_base(std::string_view path) {
    // This happens before decoding, so a final "%2F" is not dropped here. "/docs/" ends up as
    // "docs".
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // The UTF-8 repair has to come second, because percent decoding can itself produce ill-formed
    // bytes.
    std::string p = utf8_lossy(percent_decode(path));
    // Reached for both "" and "/".
    if (p.empty()) return "index.html";
    if (p.front() == '/') p.erase(0, 1);
    return p;
}

// Lets unique_ptr free the decoder on each of the many ways out of asset_get.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Runs of blanks never produce empty parts, and blank input gives an empty vector. The parts are
// views into s and must not outlive its text.
std::vector<std::string_view> split_blanks(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f')) ++i;
        std::size_t j = i;
        while (j < s.size() && !(s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r' || s[j] == '\f')) ++j;
        if (j > i) parts.push_back(s.substr(i, j - i));
        i = j;
    }
    return parts;
}

// Folds ASCII letters only and ignores the locale; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (l(a[i]) != l(b[i])) return false;
    }
    return true;
}

// substr shortens itself to what is there, so a body shorter than the magic simply compares
// unequal.
bool starts_with_bytes(std::string_view body, std::string_view magic) {
    return body.substr(0, magic.size()) == magic;
}

// What the bytes themselves say; nothing when they say nothing certain.
std::optional<std::string_view> sniff(std::string_view b) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(b, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
    if (starts_with_bytes(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts_with_bytes(b, "GIF87a"sv) || starts_with_bytes(b, "GIF89a"sv)) return "image/gif";
    // The form name sits at offset 8, after the tag and a four-byte size. The length test keeps
    // substr from throwing on a short body, and other RIFF forms fall through to the later tests.
    if (b.size() >= 12 && starts_with_bytes(b, "RIFF"sv)) {
        if (b.substr(8, 4) == "WEBP"sv) return "image/webp";
        if (b.substr(8, 4) == "WAVE"sv) return "audio/wav";
    }
    if (starts_with_bytes(b, "wOFF"sv) || starts_with_bytes(b, "wOF2"sv)) return "application/font-woff";
    if (starts_with_bytes(b, "OTTO"sv)) return "font/otf";
    // The sv suffix keeps the leading zero byte; as a plain C string the magic would be empty and
    // match every body.
    if (starts_with_bytes(b, "\0asm"sv)) return "application/wasm";
    if (starts_with_bytes(b, "%PDF-"sv)) return "application/pdf";
    if (starts_with_bytes(b, "OggS"sv)) return "audio/ogg";
    if (starts_with_bytes(b, "ID3"sv)) return "audio/mpeg";
    // Markup: the first tag after any blanks and a byte-order mark.
    std::string_view t = b;
    if (starts_with_bytes(t, "\xEF\xBB\xBF"sv)) t.remove_prefix(3);
    // Only 64 bytes are examined, blanks included, so a tag pushed further back is not seen.
    t = trim(t.substr(0, 64));
    static constexpr std::array<std::string_view, 6> kHtmlStarts = {
        "<!doctype html", "<html", "<head", "<body", "<script", "<!--"};
    for (std::string_view start : kHtmlStarts) {
        if (t.size() >= start.size() && iequals(t.substr(0, start.size()), start)) {
            // The tag name must end here, otherwise "<header>" would pass as "<head". A comment
            // opener needs no such end. The size comparison stands before the indexing so that t
            // is not read past its end.
            const bool boundary = start == "<!--" || t.size() == start.size() ||
                                  t[start.size()] == ' ' || t[start.size()] == '>' ||
                                  t[start.size()] == '\n' || t[start.size()] == '\t' ||
                                  t[start.size()] == '\r';
            if (boundary) return "text/html";
        }
    }
    if (t.size() >= 5 && t.substr(0, 5) == "<?xml") return "text/xml";
    return std::nullopt;
}

std::string_view by_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    // Only the last path segment counts, so the dot in "v1.2/readme" is not taken for an
    // extension.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // The last dot decides: "app.min.js" gives "js".
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kTypes = {{
        {"html", "text/html"},           {"htm", "text/html"},
        {"js", "text/javascript"},       {"mjs", "text/javascript"},
        {"css", "text/css"},             {"svg", "image/svg+xml"},
        {"txt", "text/plain"},           {"json", "application/json"},
        {"map", "application/json"},     {"webmanifest", "application/manifest+json"},
        {"png", "image/png"},            {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},          {"gif", "image/gif"},
        {"webp", "image/webp"},          {"ico", "image/x-icon"},
        {"woff", "font/woff"},           {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},             {"otf", "font/otf"},
        {"wasm", "application/wasm"},    {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},            {"ogg", "audio/ogg"},
        {"xml", "application/xml"},
    }};
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
    // Both sizes are used as divisors below, so an empty table has to leave here.
    if (entries.empty() || displacements.empty()) return nullptr;
    const AssetKeyHash h = asset_key_hash(key, seed);
    // The bucket picks a displacement pair, and the pair picks one slot. With f1 = 3, f2 = 4, d1 =
    // 2, d2 = 5 and 10 entries the slot is (5 + 3 * 2 + 4) % 10 = 5. The entries must be laid out
    // by this same hash and seed, as no second slot is tried.
    const auto& [d1, d2] = displacements[h.bucket % displacements.size()];
    const AssetEntry& e = entries[asset_slot(h, d1, d2, static_cast<std::uint32_t>(entries.size()))];
    // An unknown key lands on some slot too, so only this comparison tells a hit from a miss.
    return e.key == key ? &e : nullptr;
}

// An unknown key, a decoder that cannot be created and a damaged stream all give nullopt, which
// serve_asset treats alike by going on to its next candidate.
std::optional<std::string> asset_get(const AssetTable& table, std::string_view key) {
    const AssetEntry* e = table.find(key);
    if (!e) return std::nullopt;
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return std::nullopt;
    // decoded_size is only a starting size. The minimum of 256 matters for 0, since doubling an
    // empty buffer would never make room.
    std::string out(std::max<std::size_t>(e->decoded_size, 256), '\0');
    std::size_t avail_in = e->stream.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(e->stream.data());
    std::size_t total = 0;
    for (;;) {
        // Space and write position are worked out afresh each round because the resize below may
        // move the buffer.
        std::size_t avail_out = out.size() - total;
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + total;
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(
            state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        total = out.size() - avail_out;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not what was stored.
            if (avail_in != 0) return std::nullopt;
            out.resize(total);
            return out;
        }
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // corrupt or cut short
        // With a decoded_size of 1000 and 1500 real bytes, the first round fills 1000, the buffer
        // grows to 2000, and the second round ends with total = 1500, to which the result is then
        // cut.
        out.resize(out.size() * 2);
    }
}

// Hashes that hold for the whole table come first, then those of the page, whose key must match
// exactly. Duplicates are left in, as page_policy drops them.
std::vector<CspHashSource> asset_hashes(const AssetTable& table, std::string_view page_key) {
    std::vector<CspHashSource> out(table.script_hashes.begin(), table.script_hashes.end());
    for (const PageHashes& p : table.page_hashes) {
        if (p.page == page_key) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
    }
    return out;
}

// The size given is that of the compressed stream, not of the decoded asset. The keys are views
// into the table's data.
std::vector<std::pair<std::string_view, std::size_t>> asset_listing(const AssetTable& table) {
    std::vector<std::pair<std::string_view, std::size_t>> out;
    out.reserve(table.entries.size());
    for (const AssetEntry& e : table.entries) out.emplace_back(e.key, e.stream.size());
    return out;
}

// "/about/" gives "/about", and "/" gives "/index.html".
std::string asset_request_key(std::string_view path) { return "/" + request_base(path); }

std::string page_policy(std::string_view policy, std::span<const CspHashSource> hashes) {
    struct Directive {
        std::string_view name;
        std::vector<std::string_view> sources;
    };
    std::vector<Directive> directives;
    std::size_t start = 0;
    // start moves to one past the separator, so it equals the size after a final ";" and passes it
    // after the last piece. The empty piece in the first case has no tokens and is skipped.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        auto tokens = split_blanks(policy.substr(start, end - start));
        if (!tokens.empty()) {
            directives.push_back({tokens.front(), {tokens.begin() + 1, tokens.end()}});
        }
        start = end + 1;
    }
    // If the policy names script-src more than once, the first one is extended.
    auto script = std::find_if(directives.begin(), directives.end(),
                               [](const Directive& d) { return iequals(d.name, "script-src"); });
    if (script == directives.end()) {
        directives.push_back({"script-src", {}});
        // push_back may have moved the elements, so the iterator is taken anew.
        script = directives.end() - 1;
    }
    auto add = [&](std::string_view source) {
        // Sources are compared exactly, so a hash found in both lists, or already written in the
        // policy, appears once.
        if (std::find(script->sources.begin(), script->sources.end(), source) == script->sources.end())
            script->sources.push_back(source);
    };
    add("'self'");
    for (const CspHashSource& h : hashes) add(h.text);

    // Rebuilds the text with single blanks: "img-src  *;" with one hash H becomes "img-src *;
    // script-src 'self' H".
    std::string out;
    for (const Directive& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (std::string_view s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

std::string asset_content_type(std::string_view body, std::string_view requested_path) {
    // Goes before the sniffing because an SVG that opens with an XML declaration would be reported
    // as text/xml.
    if (ends_with(requested_path, ".svg")) return "image/svg+xml";
    // The bytes win over the extension, so a body starting with wOFF is application/font-woff even
    // though the extension table says font/woff.
    if (auto sniffed = sniff(body)) return std::string(*sniffed);
    return std::string(by_extension(requested_path));
}

platform::ServedAsset serve_asset(const AssetTable& table, std::optional<std::string_view> policy,
                                  std::string_view path) {
    const std::string base = request_base(path);
    const std::string key = "/" + base;
    platform::ServedAsset served;
    // For "/about" the order is "/about", "/about.html", "/about/index.html", "/index.html". An
    // unknown path therefore gets the start page with status 200, and 404 remains for when that
    // cannot be read either.
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string(kStartPage)}) {
        auto body = asset_get(table, candidate);
        if (!body) continue;
        served.status = 200;
        served.content_type = asset_content_type(*body, base);
        if (ends_with(candidate, ".html") && policy) {
            // The hashes are looked up under the key that was found, not the one requested:
            // "/about" may have been answered by "/about.html".
            const auto hashes = asset_hashes(table, candidate);
            served.headers.emplace_back("Content-Security-Policy", page_policy(*policy, hashes));
        }
        // Moved last, since the content type is read from these bytes above.
        served.body = std::move(*body);
        return served;
    }
    served.status = 404;
    served.content_type = "text/plain";
    return served;
}

std::function<platform::ServedAsset(std::string_view path)> asset_server(const AssetTable& table,
                                                                        std::optional<std::string> policy) {
    // The closure owns the policy text and its own AssetTable value. The view passed on each call
    // points into that captured string, so it holds for as long as the closure does.
    return [table, policy = std::move(policy)](std::string_view path) {
        return serve_asset(table, policy ? std::optional<std::string_view>(*policy) : std::nullopt, path);
    };
}

}  // namespace zelvon::shell::context

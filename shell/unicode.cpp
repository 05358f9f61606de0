/*
 * Converts text between UTF-8, UTF-16 and code points, and builds trimming and lower-casing on
 * top. Decoding never fails: malformed input turns into U+FFFD and reading goes on. Trimming and
 * lower-casing read their input through the same decoder, so they agree on where a character
 * starts. The case rules come from sorted tables searched by bisection, with two special cases
 * handled in to_lower.
 */
#include "shell/unicode.hpp"

#include <algorithm>

#include "shell/unicode_tables.hpp"

namespace zelvon::shell::unicode {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Expects a valid code point; a surrogate would be encoded as it stands. For example, U+00E9 takes
// the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One code point from `text` at `i`; `i` moves past it. Malformed input yields
// U+FFFD for its first byte.
char32_t next_utf8(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    // The leading bits give the length; 0 marks a byte that cannot start a sequence, such as a
    // stray continuation byte.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 1) {
        ++i;
        return b0;
    }
    // Checking the length first keeps the loop below inside the text. Only one byte is skipped, so
    // a cut-off E2 82 at the end yields two U+FFFD.
    if (len == 0 || i + len > text.size()) {
        ++i;
        return REPLACEMENT;
    }
    // The mask strips the length bits from the lead byte. For E2 82 AC it keeps 2, and the loop
    // then makes 0x82 and finally 0x20AC.
    char32_t c = b0 & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return REPLACEMENT;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values beyond Unicode and encoded surrogates. C0 80 has the shape of
    // a two-byte sequence but decodes to 0, below the minimum of 0x80.
    if (c < min_for_len[len] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        ++i;
        return REPLACEMENT;
    }
    i += len;
    return c;
}

// Needs ranges sorted by first and not overlapping. The search finds the first range starting
// after c, so only the one before it can hold c; when there is none, the answer is false.
bool in_ranges(const tables::CodeRange* r, std::size_t n, char32_t c) {
    const auto* end = r + n;
    const auto* it = std::upper_bound(r, end, c, [](char32_t v, const tables::CodeRange& x) { return v < x.first; });
    return it != r && c <= (it - 1)->last;
}

bool case_ignorable(char32_t c) { return in_ranges(tables::case_ignorable, tables::case_ignorable_size, c); }
bool cased(char32_t c) { return !case_ignorable(c) && in_ranges(tables::cased, tables::cased_size, c); }

// Finds the first entry not below c; a code point without an entry is returned unchanged.
char32_t simple_lower(char32_t c) {
    const auto* begin = tables::lower_map;
    const auto* end = begin + tables::lower_map_size;
    const auto* it = std::lower_bound(begin, end, c, [](const tables::CaseMapping& m, char32_t v) { return m.from < v; });
    return it != end && it->from == c ? it->to : c;
}

// Skipping case-ignorable code points, is the first other one cased?
template <class It>
bool cased_after_ignorables(It it, It end) {
    while (it != end && case_ignorable(*it)) ++it;
    return it != end && cased(*it);
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate counts only with a low one right after it. D83D DE00 becomes 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra increment skips the second unit.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            append_utf8(out, REPLACEMENT);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    for (char32_t c : decode_utf8(text)) {
        if (c >= 0x10000) {
            // The offset from 0x10000 has 20 bits, ten for each unit: 0x1F600 leaves 0xF600, which
            // splits into 0x3D and 0x200, giving D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) out += next_utf8(text, i);
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The result is a view into the caller's text, so it must not outlive it.
std::string_view trim(std::string_view text) {
    // begin starts past any character and end at zero, so text of white space alone leaves begin
    // >= end and gives an empty view. For " a " they end at 1 and 2.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        if (!is_white_space(next_utf8(text, i))) {
            begin = std::min(begin, start);
            end = i;
        }
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::string to_lower(std::string_view text) {
    std::u32string cps = decode_utf8(text);
    std::u32string out;
    out.reserve(cps.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (c == 0x130) {  // İ: i followed by a combining dot above
            out += U'i';
            out += char32_t{0x307};
        } else if (c == 0x3A3) {
            // Final means a cased letter before and none after, with ignorables skipped. The
            // reverse iterator at size - i starts at index i - 1. In "ΟΔΟΣ", i is 3: the backward
            // scan meets a cased Ο, the forward one is at the end, so U+03C2 is written. A lone Σ
            // has nothing before it and becomes U+03C3.
            bool final_sigma = cased_after_ignorables(cps.rbegin() + static_cast<std::ptrdiff_t>(cps.size() - i),
                                                      cps.rend()) &&
                               !cased_after_ignorables(cps.begin() + static_cast<std::ptrdiff_t>(i + 1), cps.end());
            out += final_sigma ? char32_t{0x3C2} : char32_t{0x3C3};
        } else {
            out += simple_lower(c);
        }
    }
    return encode_utf8(out);
}

}  // namespace zelvon::shell::unicode

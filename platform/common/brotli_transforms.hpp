/*
 * Turns a word of the static dictionary into the text that goes into the output. The row of
 * kTransforms chosen by the id tells apply_transform what to put around the word and how to cut or
 * capitalise it. The pieces are appended straight to the output, and case is changed there in
 * place, between adding the word and adding the suffix.
 */
#pragma once
// The 121 word transforms of Brotli's static dictionary (RFC 7932, appendix B): a
// prefix, an elementary transform and a suffix. The host's table generator checks this
// list against the host's Brotli library before the decoder is built.
#include <cstdint>

namespace zelvon::platform::brotli {

// apply_transform computes with these values, so their order matters: OmitLast1 to OmitLast9 equal
// the number of bytes they drop, and the OmitFirst values have to follow one another.
enum class WordTransform : std::uint8_t {
    Identity,
    OmitLast1, OmitLast2, OmitLast3, OmitLast4, OmitLast5, OmitLast6, OmitLast7, OmitLast8, OmitLast9,
    UppercaseFirst, UppercaseAll,
    OmitFirst1, OmitFirst2, OmitFirst3, OmitFirst4, OmitFirst5, OmitFirst6, OmitFirst7, OmitFirst8, OmitFirst9,
};

// Both texts end at their first zero byte, and an empty one adds nothing.
struct TransformSpec {
    const char* prefix;
    WordTransform transform;
    const char* suffix;
};

using enum WordTransform;
// The position of a row is its transform number in the stream, so rows cannot be moved.
inline constexpr TransformSpec kTransforms[121] = {
    {"", Identity, ""}, {"", Identity, " "}, {" ", Identity, " "}, {"", OmitFirst1, ""},
    {"", UppercaseFirst, " "}, {"", Identity, " the "}, {" ", Identity, ""}, {"s ", Identity, " "},
    {"", Identity, " of "}, {"", UppercaseFirst, ""}, {"", Identity, " and "}, {"", OmitFirst2, ""},
    {"", OmitLast1, ""}, {", ", Identity, " "}, {"", Identity, ", "}, {" ", UppercaseFirst, " "},
    {"", Identity, " in "}, {"", Identity, " to "}, {"e ", Identity, " "}, {"", Identity, "\""},
    {"", Identity, "."}, {"", Identity, "\">"}, {"", Identity, "\n"}, {"", OmitLast3, ""},
    {"", Identity, "]"}, {"", Identity, " for "}, {"", OmitFirst3, ""}, {"", OmitLast2, ""},
    {"", Identity, " a "}, {"", Identity, " that "}, {" ", UppercaseFirst, ""}, {"", Identity, ". "},
    {".", Identity, ""}, {" ", Identity, ", "}, {"", OmitFirst4, ""}, {"", Identity, " with "},
    {"", Identity, "'"}, {"", Identity, " from "}, {"", Identity, " by "}, {"", OmitFirst5, ""},
    {"", OmitFirst6, ""}, {" the ", Identity, ""}, {"", OmitLast4, ""}, {"", Identity, ". The "},
    {"", UppercaseAll, ""}, {"", Identity, " on "}, {"", Identity, " as "}, {"", Identity, " is "},
    {"", OmitLast7, ""}, {"", OmitLast1, "ing "}, {"", Identity, "\n\t"}, {"", Identity, ":"},
    {" ", Identity, ". "}, {"", Identity, "ed "}, {"", OmitFirst9, ""}, {"", OmitFirst7, ""},
    {"", OmitLast6, ""}, {"", Identity, "("}, {"", UppercaseFirst, ", "}, {"", OmitLast8, ""},
    {"", Identity, " at "}, {"", Identity, "ly "}, {" the ", Identity, " of "}, {"", OmitLast5, ""},
    {"", OmitLast9, ""}, {" ", UppercaseFirst, ", "}, {"", UppercaseFirst, "\""}, {".", Identity, "("},
    {"", UppercaseAll, " "}, {"", UppercaseFirst, "\">"}, {"", Identity, "=\""}, {" ", Identity, "."},
    {".com/", Identity, ""}, {" the ", Identity, " of the "}, {"", UppercaseFirst, "'"}, {"", Identity, ". This "},
    {"", Identity, ","}, {".", Identity, " "}, {"", UppercaseFirst, "("}, {"", UppercaseFirst, "."},
    {"", Identity, " not "}, {" ", Identity, "=\""}, {"", Identity, "er "}, {" ", UppercaseAll, " "},
    {"", Identity, "al "}, {" ", UppercaseAll, ""}, {"", Identity, "='"}, {"", UppercaseAll, "\""},
    {"", UppercaseFirst, ". "}, {" ", Identity, "("}, {"", Identity, "ful "}, {" ", UppercaseFirst, ". "},
    {"", Identity, "ive "}, {"", Identity, "less "}, {"", UppercaseAll, "'"}, {"", Identity, "est "},
    {" ", UppercaseFirst, "."}, {"", UppercaseAll, "\">"}, {" ", Identity, "='"}, {"", UppercaseFirst, ","},
    {"", Identity, "ize "}, {"", UppercaseAll, "."}, {"\xc2\xa0", Identity, ""}, {" ", Identity, ","},
    {"", UppercaseFirst, "=\""}, {"", UppercaseAll, "=\""}, {"", Identity, "ous "}, {"", UppercaseAll, ", "},
    {"", UppercaseFirst, "='"}, {" ", UppercaseFirst, ","}, {" ", UppercaseAll, "=\""}, {" ", UppercaseAll, ", "},
    {"", UppercaseAll, ","}, {"", UppercaseAll, "("}, {"", UppercaseAll, ". "}, {" ", UppercaseAll, "."},
    {"", UppercaseAll, "='"}, {" ", UppercaseAll, ". "}, {" ", UppercaseFirst, "=\""}, {" ", UppercaseAll, "='"},
    {" ", UppercaseFirst, "='"},
};

// Applies transform `id` to `word` (a dictionary word), appending to `out`.
template <class Out>
void apply_transform(Out& out, const std::uint8_t* word, int len, int id) {
    // The id is not checked here and has to be 0 to 120; decode_stream refuses larger numbers
    // before the call.
    const TransformSpec& t = kTransforms[id];
    for (const char* p = t.prefix; *p; ++p) out.push_back(static_cast<char>(*p));
    const auto kind = static_cast<int>(t.transform);
    int skip = 0;
    // OmitFirst1 has the value 12, so OmitFirst3 is 14 and skips 14 - 12 + 1 = 3 bytes.
    if (kind >= static_cast<int>(OmitFirst1)) skip = kind - static_cast<int>(OmitFirst1) + 1;
    if (kind >= static_cast<int>(OmitLast1) && kind <= static_cast<int>(OmitLast9)) len -= kind;
    // A cut may be longer than the word. OmitFirst9 on a 4-byte word skips all 4, and OmitLast9
    // makes len -5; in both cases the loop below adds nothing.
    if (skip > len) skip = len;
    // Marks where the word begins, after the prefix, so that the prefix keeps its case.
    const std::size_t start = out.size();
    for (int i = skip; i < len; ++i) out.push_back(static_cast<char>(word[i]));
    // Upper case the way the format defines it: ASCII letters, and a fixed bit flip on
    // the following byte(s) of a multi-byte UTF-8 sequence.
    auto upper = [&](std::size_t i) -> std::size_t {
        // Changes the character at i and returns how many bytes to move on to reach the next one.
        const auto c = static_cast<std::uint8_t>(out[i]);
        if (c < 0xC0) {
            // Clearing bit 32 turns 'a' (0x61) into 'A' (0x41). Other bytes below 0xC0 stay and
            // count as one character.
            if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c ^ 32);
            return 1;
        }
        if (c < 0xE0) {
            // For the two bytes C3 A9 (é) this gives C3 89 (É). The bound matters when a sequence
            // is cut off at the end of the word.
            if (i + 1 < out.size()) out[i + 1] = static_cast<char>(static_cast<std::uint8_t>(out[i + 1]) ^ 32);
            return 2;
        }
        // Any lead byte from 0xE0 up comes here and moves on by 3, even one that starts a
        // four-byte sequence.
        if (i + 2 < out.size()) out[i + 2] = static_cast<char>(static_cast<std::uint8_t>(out[i + 2]) ^ 5);
        return 3;
    };
    if (t.transform == UppercaseFirst && start < out.size()) {
        upper(start);
    } else if (t.transform == UppercaseAll) {
        // The suffix is not there yet, so out.size() is the end of the word and the suffix keeps
        // its own case.
        for (std::size_t i = start; i < out.size();) i += upper(i);
    }
    for (const char* p = t.suffix; *p; ++p) out.push_back(static_cast<char>(*p));
}

}  // namespace zelvon::platform::brotli

// A Brotli decoder after RFC 7932. The whole output stays in memory, so back-references
// read it directly; the window size only decides where static-dictionary references
// begin.
#include "zelvon/platform/brotli.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/common/brotli_transforms.hpp"

namespace zelvon::platform::brotli {
// Generated at build time from the format's own data (tools/host_tools).
extern const std::uint8_t kDictionary[122784];
// Holds four tables of 512 bytes, one for each literal context mode. The first 256 entries of a
// table are indexed by the last output byte, the other 256 by the byte before it, and the two
// results are ORed into a context.
extern const std::uint8_t kContextLookup[2048];
}  // namespace zelvon::platform::brotli

namespace zelvon::platform {
namespace {

using namespace brotli;

// Thrown by the readers below on broken or truncated input. brotli_decompress catches it, so the
// steps in between need no error returns.
struct Malformed {};

// Takes bits from the least significant end of each byte first. It only views the input, which has
// to outlive the reader.
class BitReader {
public:
    explicit BitReader(std::string_view in) : p_(reinterpret_cast<const std::uint8_t*>(in.data())), n_(in.size()) {}
    // The first bit read becomes bit 0 of the result: reading 1, 0, 1 gives 5. A count of 0 takes
    // nothing and gives 0, which the table rows without extra bits rely on.
    std::uint32_t bits(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) v |= static_cast<std::uint32_t>(bit()) << i;
        return v;
    }
    int bit() {
        if (pos_ >= n_ * 8) throw Malformed{};
        const int b = (p_[pos_ >> 3] >> (pos_ & 7)) & 1;
        ++pos_;
        return b;
    }
    // The next `count` bits without taking them; past the end they read as 0.
    std::uint32_t peek(int count) const {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t at = pos_ + static_cast<std::size_t>(i);
            // PrefixCode::read peeks 8 bits even when a shorter code ends the stream, so running
            // past the end is no error here. The skip that follows decides whether the code really
            // fitted.
            if (at < n_ * 8) v |= static_cast<std::uint32_t>((p_[at >> 3] >> (at & 7)) & 1) << i;
        }
        return v;
    }
    void skip(int count) {
        // Catches a code that was matched with the help of the zeros peek supplies past the end.
        if (pos_ + static_cast<std::size_t>(count) > n_ * 8) throw Malformed{};
        pos_ += static_cast<std::size_t>(count);
    }
    // To the next byte boundary; the skipped bits must be zero.
    void align() {
        while (pos_ & 7)
            if (bit() != 0) throw Malformed{};
    }
    std::uint8_t byte() {
        // Whole bytes are read only on a byte boundary, so callers run align() first.
        if ((pos_ & 7) || pos_ >= n_ * 8) throw Malformed{};
        const std::uint8_t b = p_[pos_ >> 3];
        pos_ += 8;
        return b;
    }
    // A partly read byte counts as used: at bit 9 of 3 bytes, (9 + 7) >> 3 is 2 and one byte is
    // left.
    std::size_t bytes_left() const { return n_ - ((pos_ + 7) >> 3); }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    // Counted in bits from the start: the byte is pos_ >> 3, the bit within it pos_ & 7.
    std::size_t pos_ = 0;
};

// A canonical prefix code: symbols sorted by (length, value), decoded a bit at a time
// after an 8-bit lookup for the short codes.
class PrefixCode {
public:
    // lengths[s] is the code length of symbol s, at most 15, and 0 means the symbol is unused.
    // Earlier contents are replaced.
    void build(const std::vector<std::uint8_t>& lengths) {
        counts_.fill(0);
        symbols_.clear();
        single_ = -1;
        int used = 0;
        for (auto l : lengths)
            if (l) ++counts_[l], ++used;
        // Going by length first and symbol second gives the canonical order, in which codes of one
        // length are consecutive numbers.
        for (int len = 1; len <= 15; ++len)
            for (std::size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len) symbols_.push_back(static_cast<std::uint16_t>(s));
        // A lone symbol needs no bits. fast_ is not filled in this case, which is fine because
        // read() returns before it looks there.
        if (used == 1) {
            single_ = symbols_.front();
            return;
        }
        // Runs the bitwise decoding for each possible next 8 bits, with bit 0 of v as the first
        // bit of the stream. An entry that stays 0 means the code is longer than 8 bits; a filled
        // entry is never 0, as its length is at least 1.
        for (std::uint32_t v = 0; v < 256; ++v) {
            int code = 0, first = 0, index = 0;
            fast_[v] = 0;
            for (int len = 1; len <= 8; ++len) {
                code |= static_cast<int>((v >> (len - 1)) & 1);
                const int count = counts_[len];
                // `first` is the lowest code of this length and `index` its place in symbols_.
                // With lengths 1, 2, 2 and the bits 1, 0: at length 1, 1 - 1 < 0 fails, so index
                // becomes 1 and first and code become 2; at length 2, 2 - 2 < 2 holds and
                // symbols_[1] is the answer.
                if (code - count < first) {
                    fast_[v] = static_cast<std::uint32_t>(symbols_[index + (code - first)]) << 4 | static_cast<std::uint32_t>(len);
                    break;
                }
                index += count;
                first += count;
                first <<= 1;
                code <<= 1;
            }
        }
    }
    int read(BitReader& br) const {
        if (single_ >= 0) return single_;
        const std::uint32_t f = fast_[br.peek(8)];
        if (f) {
            // The low four bits of an entry hold the code length, the rest the symbol.
            br.skip(static_cast<int>(f & 15));
            return static_cast<int>(f >> 4);
        }
        // peek took nothing, so the long codes are decoded again from their first bit.
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            code |= br.bit();
            const int count = counts_[len];
            if (code - count < first) return symbols_[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        throw Malformed{};
    }

private:
    // Number of symbols for each code length; entry 0 stays 0, since unused symbols are not
    // counted.
    std::array<int, 16> counts_{};
    std::vector<std::uint16_t> symbols_;
    std::array<std::uint32_t, 256> fast_{};
    // The only used symbol, or -1 when the code has several.
    int single_ = -1;
};

// The smallest width whose values cover the alphabet: 26 gives 5, 256 gives 8 and 704 gives 10.
int alphabet_bits(int size) {
    int bits = 0;
    while ((1 << bits) < size) ++bits;
    return bits;
}

// Reads the description of one prefix code and builds it into `code`. The first two bits are 1 for
// a simple code; otherwise they tell how many entries of kOrder are skipped.
void read_prefix_code(BitReader& br, int alphabet_size, PrefixCode& code) {
    std::vector<std::uint8_t> lengths(static_cast<std::size_t>(alphabet_size), 0);
    const std::uint32_t hskip = br.bits(2);
    if (hskip == 1) {
        // A simple code: one to four symbols with fixed lengths.
        const int nsym = static_cast<int>(br.bits(2)) + 1;
        const int bits = alphabet_bits(alphabet_size);
        std::array<int, 4> sym{};
        for (int i = 0; i < nsym; ++i) {
            sym[i] = static_cast<int>(br.bits(bits));
            // The width can reach past the alphabet: 10 bits go up to 1023 where only 704 symbols
            // exist. Without this check the write into `lengths` could go out of bounds.
            if (sym[i] >= alphabet_size) throw Malformed{};
            // A repeated symbol would overwrite its own length and leave the code with a gap.
            for (int j = 0; j < i; ++j)
                if (sym[j] == sym[i]) throw Malformed{};
        }
        // The row is the number of symbols. Four symbols have two possible shapes, so one more bit
        // chooses between 2, 2, 2, 2 and 1, 2, 3, 3.
        static constexpr std::uint8_t kLengths[5][4] = {{0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 2, 0}, {2, 2, 2, 2}};
        if (nsym == 1) {
            lengths[sym[0]] = 1;  // one symbol: zero bits; build() sees a single used length
        } else if (nsym == 4 && br.bit()) {
            static constexpr std::uint8_t kTree[4] = {1, 2, 3, 3};
            for (int i = 0; i < 4; ++i) lengths[sym[i]] = kTree[i];
        } else {
            for (int i = 0; i < nsym; ++i) lengths[sym[i]] = kLengths[nsym][i];
        }
        code.build(lengths);
        return;
    }
    // A complex code: the code lengths are themselves prefix-coded.
    static constexpr int kOrder[18] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // A fixed code for the lengths 0 to 5, looked up by the next 4 bits: index 7 is a 4-bit code
    // for length 1, index 3 a 3-bit code for length 2.
    static constexpr std::uint8_t kPeekLength[16] = {2, 2, 2, 3, 2, 2, 2, 4, 2, 2, 2, 3, 2, 2, 2, 4};
    static constexpr std::uint8_t kPeekValue[16] = {0, 4, 3, 2, 0, 4, 3, 1, 0, 4, 3, 2, 0, 4, 3, 5};
    std::vector<std::uint8_t> cl_lengths(18, 0);
    // The code space in units of a 5-bit code: a length l takes 32 >> l. Lengths 1, 2, 2 take 16 +
    // 8 + 8 and fill it exactly.
    int space = 32, num_codes = 0;
    for (int i = static_cast<int>(hskip); i < 18; ++i) {
        const std::uint32_t p = br.peek(4);
        br.skip(kPeekLength[p]);
        const int l = kPeekValue[p];
        cl_lengths[kOrder[i]] = static_cast<std::uint8_t>(l);
        if (l) {
            space -= 32 >> l;
            ++num_codes;
            // Once the space is full the stream carries no more of these lengths, so reading on
            // would eat bits of the next part.
            if (space <= 0) break;
        }
    }
    // Negative space means too many codes, positive space a gap. A gap is allowed only for a lone
    // code, which is then read with zero bits.
    if (!(num_codes == 1 || space == 0)) throw Malformed{};
    PrefixCode cl;
    cl.build(cl_lengths);
    int symbol = 0, prev_len = 8, repeat = 0, repeat_len = 0;
    // The same accounting in units of a 15-bit code. If `cl` holds only the symbol 8, a 256-symbol
    // alphabet takes 256 * 128 = 32768 and is full without reading a further bit.
    int left = 32768;
    // Symbols after the point where the space is full keep length 0.
    while (symbol < alphabet_size && left > 0) {
        const int c = cl.read(br);
        if (c < 16) {
            repeat = 0;
            lengths[symbol++] = static_cast<std::uint8_t>(c);
            if (c) {
                // Only nonzero lengths are remembered for symbol 16; before the first one it
                // repeats 8.
                prev_len = c;
                left -= 32768 >> c;
            }
            continue;
        }
        // Symbol 16 repeats the last nonzero length with 2 extra bits, symbol 17 repeats zero with
        // 3.
        const int extra_bits = c == 16 ? 2 : 3;
        const int new_len = c == 16 ? prev_len : 0;
        if (repeat_len != new_len) {
            repeat = 0;
            repeat_len = new_len;
        }
        const int old = repeat;
        // Repeats in a row extend one count instead of adding up. A 16 with extra bits 1 gives 4;
        // a second with extra bits 2 gives ((4 - 2) << 2) + 2 + 3 = 13, so 9 more lengths are
        // written.
        if (repeat > 0) repeat = (repeat - 2) << extra_bits;
        repeat += static_cast<int>(br.bits(extra_bits)) + 3;
        const int delta = repeat - old;
        if (symbol + delta > alphabet_size) throw Malformed{};
        for (int i = 0; i < delta; ++i) lengths[symbol++] = static_cast<std::uint8_t>(new_len);
        if (new_len) left -= delta * (32768 >> new_len);
    }
    // Above zero the symbols ran out before the code was complete, below zero the code holds too
    // much.
    if (left != 0) throw Malformed{};
    code.build(lengths);
}

// Gives 0 to 255: a 0 bit is 0, n = 0 is 1, and n = 7 covers 128 to 255. Callers add 1 to get a
// count of 1 to 256.
int read_var_uint8(BitReader& br) {
    if (!br.bit()) return 0;
    const int n = static_cast<int>(br.bits(3));
    if (n == 0) return 1;
    return (1 << n) + static_cast<int>(br.bits(n));
}

// A value is `base` plus a number read from `bits` extra bits.
struct Range {
    std::uint32_t base;
    int bits;
};
// The rows follow each other without gaps: {1, 2} covers 1 to 4 and the next starts at 5. No
// length is 0, which BlockSwitch::next needs for its decrement.
constexpr Range kBlockLength[26] = {{1, 2},    {5, 2},    {9, 2},    {13, 2},   {17, 3},    {25, 3},   {33, 3},
                                    {41, 3},   {49, 4},   {65, 4},   {81, 4},   {97, 4},    {113, 5},  {145, 5},
                                    {177, 5},  {209, 5},  {241, 6},  {305, 6},  {369, 7},   {497, 8},  {753, 9},
                                    {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24}};
constexpr Range kInsertLength[24] = {{0, 0},   {1, 0},   {2, 0},    {3, 0},    {4, 0},    {5, 0},
                                     {6, 1},   {8, 1},   {10, 2},   {14, 2},   {18, 3},   {26, 3},
                                     {34, 4},  {50, 4},  {66, 5},   {98, 5},   {130, 6},  {194, 7},
                                     {322, 8}, {578, 9}, {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24}};
constexpr Range kCopyLength[24] = {{2, 0},   {3, 0},   {4, 0},    {5, 0},    {6, 0},    {7, 0},
                                   {8, 0},   {9, 0},   {10, 1},   {12, 1},   {14, 2},   {18, 2},
                                   {22, 3},  {30, 3},  {38, 4},   {54, 4},   {70, 5},   {102, 5},
                                   {134, 6}, {198, 7}, {326, 8},  {582, 9},  {1094, 10}, {2118, 24}};
// Indexed by word length: there are 1 << bits words of that length. Words have 4 to 24 bytes, and
// decode_stream refuses other lengths before it uses this table.
constexpr std::uint8_t kDictBits[25] = {0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10,
                                        9, 9, 8, 7, 7, 8, 7, 7, 6, 6, 5, 5};

// Words are stored grouped by length, so each group starts where the one before ends: length 4 at
// 0, length 5 at 4 * 1024 = 4096, length 6 at 9216. Entry 25 is the total size.
constexpr std::array<std::uint32_t, 26> dict_offsets() {
    std::array<std::uint32_t, 26> o{};
    for (int l = 4; l < 25; ++l) o[l + 1] = o[l] + static_cast<std::uint32_t>(l) * (1u << kDictBits[l]);
    return o;
}
constexpr auto kDictOffset = dict_offsets();
static_assert(kDictOffset[25] == 122784, "the static dictionary is 122784 bytes");

std::uint32_t read_block_length(BitReader& br, const PrefixCode& code) {
    const int c = code.read(br);
    return kBlockLength[c].base + br.bits(kBlockLength[c].bits);
}

// One category's block types (literals, commands, distances) and the switch between them.
struct BlockSwitch {
    int types = 1;
    PrefixCode type_code, length_code;
    int current = 0, previous = 1;
    // With a single type next() returns before it touches this, so the value never runs down.
    std::uint32_t left = 1u << 28;

    void read_header(BitReader& br) {
        types = read_var_uint8(br) + 1;
        current = 0;
        previous = 1;
        left = 1u << 28;
        if (types >= 2) {
            // The alphabet has two symbols more than there are types, for "the previous type" and
            // "the next type".
            read_prefix_code(br, types + 2, type_code);
            read_prefix_code(br, 26, length_code);
            left = read_block_length(br, length_code);
        }
    }
    // Has to run before each symbol of its category is read, since `current` picks the prefix code
    // or context map part for that symbol.
    void next(BitReader& br) {
        if (types < 2) return;
        if (left == 0) {
            const int s = type_code.read(br);
            // Symbol 0 returns to the previous type, 1 goes to the next, and the others name a
            // type directly. With 3 types and type 2 current, symbol 1 gives 3, which wraps to 0.
            int t = s == 0 ? previous : s == 1 ? current + 1 : s - 2;
            if (t >= types) t -= types;
            if (t >= types) throw Malformed{};
            previous = current;
            current = t;
            left = read_block_length(br, length_code);
        }
        --left;
    }
};

// Fills a map from block type and context to the number of a prefix code. With a single code the
// stream holds nothing more and the map is all zeros.
void read_context_map(BitReader& br, int size, int trees, std::vector<std::uint8_t>& map) {
    map.assign(static_cast<std::size_t>(size), 0);
    if (trees < 2) return;
    const int rle_max = br.bit() ? static_cast<int>(br.bits(4)) + 1 : 0;
    PrefixCode code;
    read_prefix_code(br, trees + rle_max, code);
    for (int i = 0; i < size;) {
        const int s = code.read(br);
        if (s == 0) {
            map[i++] = 0;
        } else if (s <= rle_max) {
            // Symbols 1 to rle_max stand for runs of zeros: 3 with its 3 extra bits means 8 to 15
            // of them.
            const int run = (1 << s) + static_cast<int>(br.bits(s));
            if (i + run > size) throw Malformed{};
            for (int j = 0; j < run; ++j) map[i++] = 0;
        } else {
            // Tree numbers are shifted up by rle_max: with rle_max 2, symbol 3 is tree 1.
            map[i++] = static_cast<std::uint8_t>(s - rle_max);
        }
    }
    if (br.bit()) {
        // Inverse move-to-front.
        std::array<std::uint8_t, 256> mtf;
        for (int i = 0; i < 256; ++i) mtf[i] = static_cast<std::uint8_t>(i);
        for (auto& v : map) {
            // Each value is a position in a list that moves the value used to the front: 1, 1, 0
            // becomes 1, 0, 0.
            const std::uint8_t idx = v;
            const std::uint8_t value = mtf[idx];
            v = value;
            for (int j = idx; j > 0; --j) mtf[j] = mtf[j - 1];
            mtf[0] = value;
        }
    }
    // decode_stream indexes its code vectors with these values unchecked.
    for (auto v : map)
        if (v >= trees) throw Malformed{};
}

// Reads the window size and then meta-blocks until the one marked last, appending to `out`. When
// it throws, `out` keeps what was decoded so far.
void decode_stream(BitReader& br, std::string& out) {
    int wbits = 16;
    if (br.bit()) {
        // A first bit of 0 means 16 bits; here n = 1 to 7 gives 18 to 24, and with n = 0, m = 2 to
        // 7 gives 10 to 15.
        const int n = static_cast<int>(br.bits(3));
        if (n != 0) {
            wbits = 17 + n;
        } else {
            const int m = static_cast<int>(br.bits(3));
            if (m == 1) throw Malformed{};  // the large-window extension is not part of the format
            wbits = m == 0 ? 17 : 8 + m;
        }
    }
    const std::size_t max_backward = (std::size_t{1} << wbits) - 16;
    // The last four distances, kept across meta-blocks. At the start last_dist(0) is 4 and
    // last_dist(1) is 11; the mask wraps the index around the ring.
    std::array<std::int64_t, 4> dist_ring = {16, 15, 11, 4};
    int ring_pos = 3;  // the last distance
    auto last_dist = [&](int back) { return dist_ring[static_cast<std::size_t>((ring_pos - back) & 3)]; };

    for (;;) {
        const bool is_last = br.bit();
        if (is_last && br.bit()) break;  // last and empty
        const int nibbles_code = static_cast<int>(br.bits(2));
        std::size_t mlen = 0;
        if (nibbles_code == 3) {
            // Metadata: skipped.
            if (br.bit()) throw Malformed{};
            const int skip_bytes = static_cast<int>(br.bits(2));
            std::size_t skip = 0;
            for (int i = 0; i < skip_bytes; ++i) skip |= static_cast<std::size_t>(br.bits(8)) << (8 * i);
            // The stream holds the length minus one, as it does for mlen below.
            if (skip_bytes) ++skip;
            br.align();
            for (std::size_t i = 0; i < skip; ++i) br.byte();
            if (is_last) break;
            continue;
        }
        const int nibbles = nibbles_code + 4;
        for (int i = 0; i < nibbles; ++i) mlen |= static_cast<std::size_t>(br.bits(4)) << (4 * i);
        ++mlen;
        // The stored flag exists only in a meta-block that is not the last, so it must not be read
        // otherwise.
        if (!is_last && br.bit()) {
            // Stored bytes.
            br.align();
            if (br.bytes_left() < mlen) throw Malformed{};
            for (std::size_t i = 0; i < mlen; ++i) out.push_back(static_cast<char>(br.byte()));
            continue;
        }
        BlockSwitch lit, cmd, dst;
        lit.read_header(br);
        cmd.read_header(br);
        dst.read_header(br);
        const int npostfix = static_cast<int>(br.bits(2));
        const int ndirect = static_cast<int>(br.bits(4)) << npostfix;
        std::vector<std::uint8_t> modes(static_cast<std::size_t>(lit.types));
        for (auto& m : modes) m = static_cast<std::uint8_t>(br.bits(2));
        std::vector<std::uint8_t> lit_map, dist_map;
        const int lit_trees = read_var_uint8(br) + 1;
        read_context_map(br, 64 * lit.types, lit_trees, lit_map);
        const int dist_trees = read_var_uint8(br) + 1;
        read_context_map(br, 4 * dst.types, dist_trees, dist_map);
        std::vector<PrefixCode> lit_codes(static_cast<std::size_t>(lit_trees)), cmd_codes(static_cast<std::size_t>(cmd.types)),
            dist_codes(static_cast<std::size_t>(dist_trees));
        // The codes come in the stream in this order, after both context maps.
        for (auto& c : lit_codes) read_prefix_code(br, 256, c);
        for (auto& c : cmd_codes) read_prefix_code(br, 704, c);
        const int dist_alphabet = 16 + ndirect + (48 << npostfix);
        for (auto& c : dist_codes) read_prefix_code(br, dist_alphabet, c);

        const std::size_t end = out.size() + mlen;
        while (out.size() < end) {
            cmd.next(br);
            const int c = cmd_codes[static_cast<std::size_t>(cmd.current)].read(br);
            static constexpr int kInsertBase[11] = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
            static constexpr int kCopyBase[11] = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};
            // The command symbol packs an insert and a copy code. For c = 200 the cell is 3, icode
            // is 0 + 1 and ccode is 8 + 0: insert 1 byte, then copy 10 or 11.
            const int cell = c >> 6;
            const int icode = kInsertBase[cell] + ((c >> 3) & 7);
            const int ccode = kCopyBase[cell] + (c & 7);
            const std::size_t insert = kInsertLength[icode].base + br.bits(kInsertLength[icode].bits);
            const std::size_t copy = kCopyLength[ccode].base + br.bits(kCopyLength[ccode].bits);
            for (std::size_t i = 0; i < insert; ++i) {
                if (out.size() >= end) throw Malformed{};
                lit.next(br);
                // The context bytes may come from an earlier meta-block; only at the very start of
                // the output do they count as 0.
                const std::uint8_t p1 = out.empty() ? 0 : static_cast<std::uint8_t>(out[out.size() - 1]);
                const std::uint8_t p2 = out.size() < 2 ? 0 : static_cast<std::uint8_t>(out[out.size() - 2]);
                const std::uint8_t* lut = kContextLookup + 512 * modes[static_cast<std::size_t>(lit.current)];
                const int ctx = lut[p1] | lut[256 + p2];
                const int tree = lit_map[static_cast<std::size_t>(64 * lit.current + ctx)];
                out.push_back(static_cast<char>(lit_codes[static_cast<std::size_t>(tree)].read(br)));
            }
            if (out.size() >= end) break;  // the last command of a meta-block may end after its literals
            std::int64_t distance;
            bool push = true;
            if (c < 128) {
                // These commands reuse the last distance, so no distance symbol is read and the
                // distance block count does not move.
                distance = last_dist(0);
                push = false;
            } else {
                dst.next(br);
                // Copy lengths 2, 3 and 4 have a context each, longer ones share the last. The
                // shortest copy is 2, so this is not negative.
                const int dctx = copy > 4 ? 3 : static_cast<int>(copy) - 2;
                const int tree = dist_map[static_cast<std::size_t>(4 * dst.current + dctx)];
                const int d = dist_codes[static_cast<std::size_t>(tree)].read(br);
                if (d < 16) {
                    static constexpr int kBack[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
                    static constexpr int kDelta[16] = {0, 0, 0, 0, -1, 1, -2, 2, -3, 3, -1, 1, -2, 2, -3, 3};
                    // Codes 0 to 3 take one of the last four distances; the others adjust the last
                    // or second last by up to 3. At the start code 4 gives 4 - 1 = 3 and code 11
                    // gives 11 + 1 = 12.
                    distance = last_dist(kBack[d]) + kDelta[d];
                    if (distance <= 0) throw Malformed{};
                    if (d == 0) push = false;
                } else if (d < 16 + ndirect) {
                    distance = d - 15;
                } else {
                    const int x = d - ndirect - 16;
                    // With npostfix and ndirect 0, d = 18 gives x = 2, nbits = 2 and offset 4, so
                    // the distance is 5 to 8.
                    const int nbits = 1 + (x >> (npostfix + 1));
                    const int hcode = x >> npostfix;
                    const int lcode = x & ((1 << npostfix) - 1);
                    const std::int64_t offset = ((2 + (hcode & 1)) << nbits) - 4;
                    distance = ((offset + br.bits(nbits)) << npostfix) + lcode + ndirect + 1;
                }
            }
            const std::size_t max_distance = std::min(max_backward, out.size());
            if (static_cast<std::uint64_t>(distance) > max_distance) {
                // A word of the static dictionary, transformed.
                if (copy < 4 || copy > 24) throw Malformed{};
                // With 100 bytes written, copy 5 and distance 1130, word_id is 1029: the low 10
                // bits pick word 5, the rest transform 1.
                const std::uint64_t word_id = static_cast<std::uint64_t>(distance) - max_distance - 1;
                const int nbits = kDictBits[copy];
                const std::uint64_t index = word_id & ((1u << nbits) - 1);
                const std::uint64_t transform = word_id >> nbits;
                if (transform >= 121) throw Malformed{};
                const std::uint8_t* word = kDictionary + kDictOffset[copy] + index * copy;
                apply_transform(out, word, static_cast<int>(copy), static_cast<int>(transform));
                // A transform can lengthen the word, so the limit is checked on the result.
                // Dictionary distances do not enter the ring.
                if (out.size() > end) throw Malformed{};
                continue;
            }
            if (push) {
                ring_pos = (ring_pos + 1) & 3;
                dist_ring[static_cast<std::size_t>(ring_pos)] = distance;
            }
            if (out.size() + copy > end) throw Malformed{};
            std::size_t from = out.size() - static_cast<std::size_t>(distance);
            // Copies byte by byte because the source may overlap the bytes being added: distance 1
            // with copy 5 repeats the last byte five times.
            for (std::size_t i = 0; i < copy; ++i) out.push_back(out[from + i]);
        }
        if (is_last) break;
    }
}

}  // namespace

// Decodes one complete stream, or gives nullopt if it is malformed or followed by more bytes.
// size_hint only reserves memory and does not limit the output.
std::optional<std::string> brotli_decompress(std::string_view stream, std::size_t size_hint) {
    std::string out;
    out.reserve(size_hint);
    BitReader br(stream);
    try {
        decode_stream(br, out);
        // The unused bits of the last byte have to be zero too; align throws otherwise, so it
        // stays inside the try.
        br.align();
    } catch (const Malformed&) {
        return std::nullopt;
    }
    if (br.bytes_left() != 0) return std::nullopt;
    return out;
}

}  // namespace zelvon::platform

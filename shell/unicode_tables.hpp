#pragma once
// Unicode case data (generated into unicode_tables.cpp by tools/gen_unicode_case.py).
#include <cstddef>
#include <cstdint>

namespace zelvon::shell::unicode::tables {

struct CaseMapping {
    std::uint32_t from, to;
};
struct CodeRange {
    std::uint32_t first, last;
};

// Single code point lower-case mappings, sorted by `from` (U+0130, whose full
// mapping is two code points, and the final sigma are handled in code).
extern const CaseMapping lower_map[];
extern const std::size_t lower_map_size;
extern const CodeRange case_ignorable[];
extern const std::size_t case_ignorable_size;
// Cased code points that are not also case-ignorable.
extern const CodeRange cased[];
extern const std::size_t cased_size;

}  // namespace zelvon::shell::unicode::tables

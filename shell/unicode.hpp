#pragma once
// Text helpers the shell needs where Windows hands it UTF-16 and the pages UTF-8:
// lossy decoding, Unicode white space and full lower-casing.
#include <string>
#include <string_view>

namespace zelvon::shell::unicode {

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);
std::u16string utf8_to_utf16(std::string_view text);
// Invalid bytes become U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

// The White_Space property.
bool is_white_space(char32_t c);
// Without Unicode white space at both ends.
std::string_view trim(std::string_view text);

// Lower-cased by the full rules: multi-code-point mappings and the final sigma.
std::string to_lower(std::string_view text);

}  // namespace zelvon::shell::unicode

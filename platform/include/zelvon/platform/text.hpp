#pragma once
// UTF-8 <-> UTF-16 for the seam's Windows-shaped texts (paths, window titles); malformed
// input becomes U+FFFD.
#include <string>
#include <string_view>

namespace zelvon::platform {

std::u16string to_utf16(std::string_view utf8);
std::string from_utf16(std::u16string_view units);

}  // namespace zelvon::platform

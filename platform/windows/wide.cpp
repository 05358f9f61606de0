/*
 * Converts between UTF-8 and wide strings: the platform text functions do the decoding, and units
 * are copied one for one between char16_t and wchar_t, which the size assertion keeps lossless.
 */
#include "platform/windows/wide.hpp"

#include <cwchar>

#include "zelvon/platform/text.hpp"

namespace zelvon::windows_desktop {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t holds UTF-16 units");

std::wstring to_wide(std::string_view utf8) {
    const std::u16string units = platform::to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string to_utf8(std::wstring_view wide) {
    return platform::from_utf16(std::u16string(wide.begin(), wide.end()));
}

std::string to_utf8(const wchar_t* wide) { return wide ? to_utf8(std::wstring_view(wide)) : std::string(); }

}  // namespace zelvon::windows_desktop

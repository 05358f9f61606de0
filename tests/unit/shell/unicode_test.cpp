#include <gtest/gtest.h>

#include "shell/unicode.hpp"

namespace zelvon::shell::unicode {
namespace {

TEST(Unicode, Utf16DecodingReplacesUnpairedSurrogates) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"Notepad", "Notepad"},
        {u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
        {std::u16string{0xD83D, 0xDE00}, "\xf0\x9f\x98\x80"},           // a pair
        {std::u16string{u'a', 0xD83D, u'b'}, "a\xef\xbf\xbd" "b"},       // lone high
        {std::u16string{0xDE00, u'x'}, "\xef\xbf\xbdx"},                  // lone low
        {std::u16string{u'x', 0xD83D}, "x\xef\xbf\xbd"},                  // high at the end
        {std::u16string{0xDE00, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd"},     // reversed pair
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim(" \t ctrl \n"), "ctrl");
    EXPECT_EQ(trim("\xc2\xa0\xe3\x80\x80" "alt\xe2\x80\xa8"), "alt");  // NBSP, ideographic space, line separator
    EXPECT_EQ(trim("\xe2\x80\x8b" "x"), "\xe2\x80\x8bx");                // zero-width space is not white space
    EXPECT_EQ(trim("a b"), "a b");
    EXPECT_EQ(trim(" \xc2\x85 "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(Unicode, LowerCaseFollowsFullRules) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"CHROME.EXE", "chrome.exe"},
        {"\xc3\x84RGER.EXE", "\xc3\xa4rger.exe"},                 // Ä
        {"\xd0\x91\xd0\xa0\xd0\x90\xd0\xa3\xd0\x97\xd0\x95\xd0\xa0", "\xd0\xb1\xd1\x80\xd0\xb0\xd1\x83\xd0\xb7\xd0\xb5\xd1\x80"},  // Cyrillic
        {"\xc4\xb0", "i\xcc\x87"},                                // İ becomes two code points
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},   // final sigma
        {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},                 // sigma before a letter
        {"\xce\xa3", "\xcf\x83"},                                 // alone: not final
        {"\xce\x9f\xce\xa3.EXE", "\xce\xbf\xcf\x83.exe"},         // "." is skipped, then a letter follows
        {"\xce\x9f\xce\xa3 X", "\xce\xbf\xcf\x82 x"},             // a blank ends the word
        {"\xef\xbc\xa1", "\xef\xbd\x81"},                         // fullwidth A
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                 // Deseret, outside the BMP
        {"ß", "ß"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zelvon::shell::unicode

/*
 * Finds a key's place by searching the letter and digit rows, then a switch for punctuation, so
 * placed_vk can ask a layout what sits there.
 */
#include "platform/common/hotkey_layout.hpp"

namespace zelvon::platform {

unsigned us_scan_code(unsigned vk) {
    // Scan codes run on along a row: D is at index 2 of the third row, so 0x1E + 2 gives 0x20.
    static const char rows[][11] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const unsigned first[] = {0x02, 0x10, 0x1E, 0x2C};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (static_cast<unsigned>(rows[r][i]) == vk) return first[r] + static_cast<unsigned>(i);
    switch (vk) {
        case 0xBD: return 0x0C;  // VK_OEM_MINUS
        case 0xBB: return 0x0D;  // VK_OEM_PLUS
        case 0xDB: return 0x1A;  // VK_OEM_4, [
        case 0xDD: return 0x1B;  // VK_OEM_6, ]
        case 0xBA: return 0x27;  // VK_OEM_1, ;
        case 0xDE: return 0x28;  // VK_OEM_7, '
        case 0xC0: return 0x29;  // VK_OEM_3, `
        case 0xDC: return 0x2B;  // VK_OEM_5, backslash
        case 0xBC: return 0x33;  // VK_OEM_COMMA
        case 0xBE: return 0x34;  // VK_OEM_PERIOD
        case 0xBF: return 0x35;  // VK_OEM_2, /
        // Zero makes placed_vk keep the key itself.
        default: return 0;
    }
}

}  // namespace zelvon::platform

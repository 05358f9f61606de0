#pragma once
// Windows virtual-key codes as X keysyms, and the display helpers of the keyboard
// facilities.
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvon::linux_desktop {

// The keysyms a virtual key stands for (both sides for Shift, Ctrl, Alt); empty when
// the code has no X counterpart.
std::vector<unsigned long> vk_keysyms(int vk);

// The keyboard as the X server has it at the moment of reading (Xlib's own copy of the
// keymap can lag behind a change). Without XKB every lookup answers 0.
class KeymapView {
public:
    explicit KeymapView(void* display);
    ~KeymapView();
    KeymapView(const KeymapView&) = delete;
    KeymapView& operator=(const KeymapView&) = delete;

    // The key at the place a virtual key has on a US keyboard (letters, digits and the
    // punctuation keys), found by the keymap's key names whatever the layout types there;
    // 0 when the virtual key has no such place or the keymap names no key there.
    unsigned positional(int vk) const;
    // The first key whose first level, in some group, is `sym`.
    unsigned first_level(unsigned long sym) const;
    // The first key that has `sym` at any level of any group.
    unsigned any_level(unsigned long sym) const;
    // The modifier bits the keys of `sym` set (0: none).
    unsigned modifier_of(unsigned long sym) const;

private:
    void* display_;
    void* xkb_ = nullptr;
};

// The virtual key's name on a US keyboard ("AC03" for D), empty when it has no fixed place.
std::string_view us_key_name(int vk);

// Catches X errors of one display for a stretch of calls; `finish` syncs and answers
// the first error code (0: none).
class XErrorTrap {
public:
    explicit XErrorTrap(void* display);
    ~XErrorTrap();
    int finish();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    void* display_;
    bool gdk_;
    bool done_ = false;
};

// Installed once GDK has its display: errors on the threads' own connections go to their
// traps instead of ending the process.
void install_x_error_handler();

// The paste gesture a terminal takes in place of Ctrl+V, by its window's class (WM_CLASS
// name and class, any case); NotTerminal for every other window.
enum class TerminalPaste { NotTerminal, CtrlShiftV, ShiftInsert };
TerminalPaste terminal_paste_for(std::string_view res_name, std::string_view res_class);

}  // namespace zelvon::linux_desktop

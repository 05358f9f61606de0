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

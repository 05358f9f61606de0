#pragma once
// Windows virtual-key codes as X keysyms, and the display helpers of the keyboard
// facilities.
#include <cstdint>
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

void install_x_error_handler();

}  // namespace zelvon::linux_desktop

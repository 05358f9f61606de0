#include "platform/linux/keymap.hpp"

#include "platform/linux/linux_app.hpp"

#include <gdk/gdkx.h>
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>

namespace zelvon::linux_desktop {

std::vector<unsigned long> vk_keysyms(int vk) {
    if (vk >= 'A' && vk <= 'Z') return {static_cast<unsigned long>(XK_a + (vk - 'A'))};
    if (vk >= '0' && vk <= '9') return {static_cast<unsigned long>(XK_0 + (vk - '0'))};
    if (vk >= 0x70 && vk <= 0x87) return {static_cast<unsigned long>(XK_F1 + (vk - 0x70))};
    if (vk >= 0x60 && vk <= 0x69) return {static_cast<unsigned long>(XK_KP_0 + (vk - 0x60))};
    static const std::map<int, std::vector<unsigned long>> table = {
        {0x08, {XK_BackSpace}}, {0x09, {XK_Tab}}, {0x0D, {XK_Return}},
        {0x10, {XK_Shift_L, XK_Shift_R}}, {0x11, {XK_Control_L, XK_Control_R}},
        {0x12, {XK_Alt_L, XK_Alt_R}}, {0x13, {XK_Pause}}, {0x14, {XK_Caps_Lock}},
        {0x1B, {XK_Escape}}, {0x20, {XK_space}}, {0x21, {XK_Prior}}, {0x22, {XK_Next}},
        {0x23, {XK_End}}, {0x24, {XK_Home}}, {0x25, {XK_Left}}, {0x26, {XK_Up}},
        {0x27, {XK_Right}}, {0x28, {XK_Down}}, {0x2C, {XK_Print}}, {0x2D, {XK_Insert}},
        {0x2E, {XK_Delete}}, {0x5B, {XK_Super_L}}, {0x5C, {XK_Super_R}}, {0x5D, {XK_Menu}},
        {0x6A, {XK_KP_Multiply}}, {0x6B, {XK_KP_Add}}, {0x6D, {XK_KP_Subtract}},
        {0x6E, {XK_KP_Decimal}}, {0x6F, {XK_KP_Divide}}, {0x90, {XK_Num_Lock}},
        {0x91, {XK_Scroll_Lock}}, {0xA0, {XK_Shift_L}}, {0xA1, {XK_Shift_R}},
        {0xA2, {XK_Control_L}}, {0xA3, {XK_Control_R}}, {0xA4, {XK_Alt_L}}, {0xA5, {XK_Alt_R}},
        {0xAD, {XF86XK_AudioMute}}, {0xAE, {XF86XK_AudioLowerVolume}},
        {0xAF, {XF86XK_AudioRaiseVolume}}, {0xB0, {XF86XK_AudioNext}},
        {0xB1, {XF86XK_AudioPrev}}, {0xB2, {XF86XK_AudioStop}}, {0xB3, {XF86XK_AudioPlay}},
        {0xBA, {XK_semicolon}}, {0xBB, {XK_equal}}, {0xBC, {XK_comma}}, {0xBD, {XK_minus}},
        {0xBE, {XK_period}}, {0xBF, {XK_slash}}, {0xC0, {XK_grave}}, {0xDB, {XK_bracketleft}},
        {0xDC, {XK_backslash}}, {0xDD, {XK_bracketright}}, {0xDE, {XK_apostrophe}},
    };
    auto it = table.find(vk);
    return it == table.end() ? std::vector<unsigned long>{} : it->second;
}

namespace {

thread_local int t_error = 0;
XErrorHandler g_previous = nullptr;

// Errors on the threads' own connections are recorded for their trap; GDK's own
// connection keeps GDK's handler.
int on_x_error(Display* d, XErrorEvent* e) {
    GdkDisplay* gd = gdk_display_get_default();
    if (gd && GDK_IS_X11_DISPLAY(gd) && d == gdk_x11_display_get_xdisplay(gd) && g_previous)
        return g_previous(d, e);
    if (t_error == 0) t_error = e->error_code;
    return 0;
}

}  // namespace

void install_x_error_handler() {
    XErrorHandler prev = XSetErrorHandler(on_x_error);
    if (prev != on_x_error) g_previous = prev;
}

XErrorTrap::XErrorTrap(void* display) : display_(display), gdk_(platform::is_main_thread()) {
    if (gdk_) gdk_x11_display_error_trap_push(gdk_display_get_default());
    else t_error = 0;
}

int XErrorTrap::finish() {
    if (done_) return 0;
    done_ = true;
    if (gdk_) return gdk_x11_display_error_trap_pop(gdk_display_get_default());
    XSync(static_cast<Display*>(display_), False);
    int e = t_error;
    t_error = 0;
    return e;
}

XErrorTrap::~XErrorTrap() { finish(); }

void* thread_display() {
    if (platform::is_main_thread()) {
        GdkDisplay* gd = gdk_display_get_default();
        if (gd && GDK_IS_X11_DISPLAY(gd)) return gdk_x11_display_get_xdisplay(gd);
    }
    // Each other thread keeps a connection of its own while it lives.
    struct Own {
        Display* d = XOpenDisplay(nullptr);
        ~Own() {
            if (d) XCloseDisplay(d);
        }
    };
    thread_local Own own;
    return own.d;
}

}  // namespace zelvon::linux_desktop

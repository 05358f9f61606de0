/*
 * Turns Windows virtual-key codes into X keysyms or key positions, and looks either up in a keymap
 * read once from the X server. A caller goes from a code to a keysym or a four-letter key name,
 * then asks a view for the keycode; the view never refreshes, so a later layout change needs a new
 * one. The rest handles connections and errors: each thread has a display to talk through, and a
 * trap around a group of calls reports the first X error. Worker threads' traps depend on the
 * process-wide handler having been installed first.
 */
#include "platform/linux/keymap.hpp"

#include "platform/linux/linux_app.hpp"

#include <gdk/gdkx.h>
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace zelvon::linux_desktop {

// Contiguous ranges are computed and the rest comes from the table: 0x74 is 4 past 0x70, so it
// gives XK_F1 + 4, which is XK_F5. Letters give the lowercase keysym, the one an unshifted key
// carries.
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

// Each non-empty result is a string literal of exactly four characters; positional() copies four
// bytes from it without checking the length.
std::string_view us_key_name(int vk) {
    static const char* const row_q[] = {"AD01", "AD02", "AD03", "AD04", "AD05", "AD06", "AD07", "AD08", "AD09", "AD10"};
    static const char* const row_a[] = {"AC01", "AC02", "AC03", "AC04", "AC05", "AC06", "AC07", "AC08", "AC09"};
    static const char* const row_z[] = {"AB01", "AB02", "AB03", "AB04", "AB05", "AB06", "AB07"};
    // Indexed by digit value, so AE10 comes first: 0 sits to the right of 9 on the number row.
    static const char* const digits[] = {"AE10", "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09"};
    if (vk >= 'A' && vk <= 'Z') {
        // The index of a letter in its row string is also its index in the name array: G is at 4
        // in the second row, giving AC05.
        for (auto [row, letters] : {std::pair{row_q, "QWERTYUIOP"}, std::pair{row_a, "ASDFGHJKL"}, std::pair{row_z, "ZXCVBNM"}})
            if (const char* at = std::strchr(letters, vk)) return row[at - letters];
    }
    if (vk >= '0' && vk <= '9') return digits[vk - '0'];
    switch (vk) {
        case 0xC0: return "TLDE";
        case 0xBD: return "AE11";
        case 0xBB: return "AE12";
        case 0xDB: return "AD11";
        case 0xDD: return "AD12";
        case 0xDC: return "BKSL";
        case 0xBA: return "AC10";
        case 0xDE: return "AC11";
        case 0xBC: return "AB08";
        case 0xBE: return "AB09";
        case 0xBF: return "AB10";
        default: return {};
    }
}

// With a null display or a failed read, xkb_ stays null and the lookups answer 0.
KeymapView::KeymapView(void* display) : display_(display) {
    auto* d = static_cast<Display*>(display);
    if (!d) return;
    XkbDescPtr xkb = XkbGetMap(d, XkbKeySymsMask | XkbKeyTypesMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!xkb) return;
    if (XkbGetNames(d, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) != Success) {
        // Lookups by symbol still work; positional ones find nothing.
    }
    xkb_ = xkb;
}

KeymapView::~KeymapView() {
    if (xkb_) XkbFreeKeyboard(static_cast<XkbDescPtr>(xkb_), XkbAllComponentsMask, True);
}

unsigned KeymapView::positional(int vk) const {
    auto* xkb = static_cast<XkbDescPtr>(xkb_);
    const std::string_view want = us_key_name(vk);
    if (!xkb || want.empty() || !xkb->names || !xkb->names->keys) return 0;
    // XKB key names fill all four bytes with no terminating NUL, hence memcmp and not a string
    // compare.
    char name[XkbKeyNameLength] = {};
    std::memcpy(name, want.data(), XkbKeyNameLength);
    // A keycodes file may give the place another name and the US one as an alias.
    for (int i = 0; xkb->names->key_aliases && i < xkb->names->num_key_aliases; ++i) {
        // The keys array is searched by real name only, so an alias has to be replaced before the
        // scan below.
        if (std::memcmp(xkb->names->key_aliases[i].alias, name, XkbKeyNameLength) == 0) {
            std::memcpy(name, xkb->names->key_aliases[i].real, XkbKeyNameLength);
            break;
        }
    }
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
        if (std::memcmp(xkb->names->keys[kc].name, name, XkbKeyNameLength) == 0) return static_cast<unsigned>(kc);
    return 0;
}

unsigned KeymapView::first_level(unsigned long sym) const {
    auto* xkb = static_cast<XkbDescPtr>(xkb_);
    if (!xkb || !xkb->map) return 0;
    int groups = 0;
    // Keys can differ in their number of groups, so the search runs to the largest and skips keys
    // that have fewer.
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) groups = std::max(groups, int(XkbKeyNumGroups(xkb, kc)));
    // Groups are the outer loop, so an earlier group beats a lower keycode: a symbol on key 50 in
    // group 0 wins over key 30 in group 1.
    for (int g = 0; g < groups; ++g)
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
            if (g < XkbKeyNumGroups(xkb, kc) && XkbKeySymEntry(xkb, kc, 0, g) == sym) return static_cast<unsigned>(kc);
    return 0;
}

unsigned KeymapView::any_level(unsigned long sym) const {
    auto* xkb = static_cast<XkbDescPtr>(xkb_);
    if (!xkb || !xkb->map) return 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        const int n = XkbKeyNumSyms(xkb, kc);
        for (int i = 0; i < n; ++i)
            if (XkbKeySymsPtr(xkb, kc)[i] == sym) return static_cast<unsigned>(kc);
    }
    return 0;
}

// Combines the modifier bits of every key carrying the symbol at any level, so the result can hold
// more than one bit.
unsigned KeymapView::modifier_of(unsigned long sym) const {
    auto* xkb = static_cast<XkbDescPtr>(xkb_);
    if (!xkb || !xkb->map || !xkb->map->modmap) return 0;
    unsigned mask = 0;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        const int n = XkbKeyNumSyms(xkb, kc);
        for (int i = 0; i < n; ++i)
            if (XkbKeySymsPtr(xkb, kc)[i] == sym) mask |= xkb->map->modmap[kc];
    }
    return mask;
}

namespace {

// Per thread, so one worker's error never shows up in another's trap.
thread_local int t_error = 0;
XErrorHandler g_previous = nullptr;

// Errors on the threads' own connections are recorded for their trap; GDK's own
// connection keeps GDK's handler.
int on_x_error(Display* d, XErrorEvent* e) {
    GdkDisplay* gd = gdk_display_get_default();
    if (gd && GDK_IS_X11_DISPLAY(gd) && d == gdk_x11_display_get_xdisplay(gd) && g_previous)
        return g_previous(d, e);
    // Keeps the first error, since later ones are often just its consequences.
    if (t_error == 0) t_error = e->error_code;
    return 0;
}

}  // namespace

void install_x_error_handler() {
    XErrorHandler prev = XSetErrorHandler(on_x_error);
    // On a repeated install the previous handler is on_x_error itself; storing that would make it
    // call itself without end.
    if (prev != on_x_error) g_previous = prev;
}

XErrorTrap::XErrorTrap(void* display) : display_(display), gdk_(platform::is_main_thread()) {
    if (gdk_) gdk_x11_display_error_trap_push(gdk_display_get_default());
    else t_error = 0;
}

// Only the first call does the work, so the destructor after an explicit finish does not pop GDK's
// trap a second time.
int XErrorTrap::finish() {
    if (done_) return 0;
    done_ = true;
    if (gdk_) return gdk_x11_display_error_trap_pop(gdk_display_get_default());
    // Requests are buffered and errors arrive later; the round trip brings them in before t_error
    // is read. False keeps queued events.
    XSync(static_cast<Display*>(display_), False);
    int e = t_error;
    t_error = 0;
    return e;
}

XErrorTrap::~XErrorTrap() { finish(); }

// The connection stays owned by GDK or by the thread, so callers must not close it.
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
    // Opened on the thread's first call and closed when it exits. A failed open is kept too: that
    // thread gets null from then on.
    thread_local Own own;
    return own.d;
}

}  // namespace zelvon::linux_desktop

// Focus changes caused by keyboard grabs are not focus changes.
//
// The global shortcut is a passive key grab on the root window: while its key is down the
// X server sends the focused window a FocusOut in the grab mode, and a FocusIn in the
// ungrab mode when the key is let go. GDK takes those for the toplevel losing and gaining
// focus, and WebKit passes that on to the page as a blur and a focus. The window keeps the
// input focus throughout, so these events are dropped before GDK sees them; a real change
// of the focused window arrives in the normal mode and still goes through.
#include "platform/linux/linux_app.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XInput2.h>

namespace zelvon::linux_desktop {
namespace {

int g_xi_opcode = -1;

// The modes, core and XInput 2 alike, that report a grab starting or ending.
bool grab_mode(int mode) {
    return mode == NotifyGrab || mode == NotifyUngrab || mode == XINotifyPassiveGrab ||
           mode == XINotifyPassiveUngrab;
}

GdkFilterReturn on_focus_event(GdkXEvent* xev, GdkEvent*, gpointer) {
    auto* e = static_cast<XEvent*>(xev);
    if (e->type == FocusIn || e->type == FocusOut)
        return grab_mode(e->xfocus.mode) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    // GDK fetches the data of generic events before its filters run.
    if (e->type == GenericEvent && e->xcookie.extension == g_xi_opcode && e->xcookie.data &&
        (e->xcookie.evtype == XI_FocusIn || e->xcookie.evtype == XI_FocusOut)) {
        const auto* f = static_cast<const XIFocusInEvent*>(e->xcookie.data);
        return grab_mode(f->mode) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace

void install_grab_focus_filter() {
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &g_xi_opcode, &event, &error)) g_xi_opcode = -1;
    gdk_window_add_filter(nullptr, on_focus_event, nullptr);
}

}  // namespace zelvon::linux_desktop

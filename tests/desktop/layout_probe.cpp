// The keyboard facilities on their own, for the layout test: registers the shortcuts named on
// its command line and prints each press and release; reads commands from its input:
//   keys KC...    presses the X keycodes in order and releases them in reverse (a hand's chord)
//   paste TEXT    puts TEXT on the clipboard and runs the shell's paste into the focused window
//   numlock-mod N binds Num Lock to modifier N (3..5) instead of the one it has
//   scroll-mod N  binds Scroll Lock to modifier N
//   group N       locks the keyboard's group N (0: the first layout)
//   grab / ungrab another client's active grab of the keyboard (a connection of its own)
//   quit
// and answers each on a line of its own.
#include <gtk/gtk.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/paste.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/shortcut.hpp"
#include "zelvon/platform/system.hpp"

using namespace zelvon::platform;

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void chord(const std::vector<unsigned>& keycodes) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return say("keys failed: no display");
    for (unsigned kc : keycodes) {
        XTestFakeKeyEvent(d, kc, True, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it) {
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    XCloseDisplay(d);
    say("keys sent");
}

// Moves the lock key's keycodes from whichever modifier has them to modifier `index`.
void bind_lock(KeySym sym, int index) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return say("bind failed: no display");
    const KeyCode kc = XKeysymToKeycode(d, sym);
    XModifierKeymap* map = XGetModifierMapping(d);
    for (int m = 0; m < 8; ++m) map = XDeleteModifiermapEntry(map, kc, m);
    map = XInsertModifiermapEntry(map, kc, Mod1MapIndex + index - 1);
    int status = MappingBusy;
    for (int i = 0; i < 50 && status == MappingBusy; ++i) {
        status = XSetModifierMapping(d, map);
        if (status == MappingBusy) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XFreeModifiermap(map);
    XCloseDisplay(d);
    say(status == MappingSuccess ? "bound" : "bind failed: " + std::to_string(status));
}

void set_clipboard(AppHandle app, const std::string& text) {
    std::promise<void> done;
    (void)run_on_main(app, [&] {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
        done.set_value();
    });
    done.get_future().wait();
}

void read_commands(AppHandle app) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "keys") {
            std::vector<unsigned> kcs;
            for (unsigned kc; in >> kc;) kcs.push_back(kc);
            chord(kcs);
        } else if (what == "paste") {
            std::string text;
            std::getline(in >> std::ws, text);
            set_clipboard(app, text);
            auto r = zelvon::shell::paste_into_target(get_foreground_window());
            say(r ? "paste ok" : "paste failed: " + r.error());
        } else if (what == "numlock-mod" || what == "scroll-mod") {
            int index = 0;
            in >> index;
            bind_lock(what == "numlock-mod" ? XK_Num_Lock : XK_Scroll_Lock, index);
        } else if (what == "group") {
            unsigned group = 0;
            in >> group;
            Display* d = XOpenDisplay(nullptr);
            const bool locked = d && XkbLockGroup(d, XkbUseCoreKbd, group);
            if (d) XSync(d, False), XCloseDisplay(d);
            say(locked ? "group locked" : "group failed");
        } else if (what == "grab" || what == "ungrab") {
            static Display* grabber = XOpenDisplay(nullptr);
            if (!grabber) {
                say("grab failed: no display");
            } else if (what == "grab") {
                const int status = XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync,
                                                 GrabModeAsync, CurrentTime);
                XSync(grabber, False);
                say(status == GrabSuccess ? "grabbed" : "grab failed: " + std::to_string(status));
            } else {
                XUngrabKeyboard(grabber, CurrentTime);
                XSync(grabber, False);
                say("ungrabbed");
            }
        } else if (what == "quit") {
            break;
        }
    }
    exit_app(app, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> shortcuts(argv + 1, argv + argc);
    Builder b;
    b.global_shortcut([](AppHandle, const ShortcutValue& v, ShortcutState state) {
         say(std::string("shortcut ") + (state == ShortcutState::Pressed ? "Pressed " : "Released ") + v.key_name);
     })
        .clipboard()
        .setup([shortcuts](AppHandle app) -> Result<void> {
            for (const auto& text : shortcuts) {
                auto v = parse_shortcut(text);
                if (!v) return err(v.error());
                auto r = register_shortcut(app, *v);
                say(r ? "registered " + text : "refused " + text + ": " + r.error());
            }
            std::thread([app] { read_commands(app); }).detach();
            return {};
        });
    AppDescription d;
    d.identifier = "ai.zelvon.layout-probe";
    d.product_name = "Zelvon AI";
    d.version = "0.0.0-probe";
    auto r = run_app(std::move(b), std::move(d));
    if (!r) {
        std::fprintf(stderr, "the probe failed: %s\n", r.error().c_str());
        return 101;
    }
    return 0;
}

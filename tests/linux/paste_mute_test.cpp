// The Linux backend's mapping of two Windows keys: Ctrl+V into a terminal, and the mute key's
// reading of the sound server's answer.
#include <gtest/gtest.h>

#include "platform/linux/keymap.hpp"
#include "platform/linux/sound_mute.hpp"

using namespace zelvon::linux_desktop;

TEST(TerminalPaste, TerminalsGetTheGestureTheyTake) {
    struct Case {
        const char* name;
        const char* cls;
        TerminalPaste gesture;
    };
    const Case cases[] = {
        {"xterm", "XTerm", TerminalPaste::ShiftInsert},
        {"urxvt", "URxvt", TerminalPaste::ShiftInsert},
        {"lxterminal", "Lxterminal", TerminalPaste::CtrlShiftV},
        {"gnome-terminal-server", "Gnome-terminal", TerminalPaste::CtrlShiftV},
        {"kitty", "kitty", TerminalPaste::CtrlShiftV},
        // Known by its name alone, or by its class alone.
        {"konsole", "", TerminalPaste::CtrlShiftV},
        {"", "XTerm", TerminalPaste::ShiftInsert},
        // Everything else keeps Ctrl+V, names that merely contain a terminal's included.
        {"zelvon_text_target", "Zelvon_text_target", TerminalPaste::NotTerminal},
        {"gedit", "Gedit", TerminalPaste::NotTerminal},
        {"xterminal-notes", "Xterminal-notes", TerminalPaste::NotTerminal},
        {"", "", TerminalPaste::NotTerminal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_paste_for(c.name, c.cls), c.gesture) << c.name << " / " << c.cls;
}

TEST(SoundMute, TheSinkStateIsReadFromPactl) {
    EXPECT_EQ(parse_sink_mute("Mute: yes\n"), true);
    EXPECT_EQ(parse_sink_mute("Mute: no\n"), false);
    EXPECT_EQ(parse_sink_mute("Mute:no"), false);
    EXPECT_EQ(parse_sink_mute(""), std::nullopt);
    EXPECT_EQ(parse_sink_mute("Connection failure: Connection refused\n"), std::nullopt);
    EXPECT_EQ(parse_sink_mute("Mute: maybe\n"), std::nullopt);
}

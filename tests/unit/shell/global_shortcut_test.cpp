/*
 * Follows the global shortcut through its life: the default registered at start-up, replacement,
 * pausing during capture, and presses turned into events. A plain shortcut, with a key, is
 * registered with the system; a chord of modifiers alone is only stored. The stored text, the held
 * and capture flags and the system's registrations have to agree after success and failure alike,
 * so the tests check them together. Many compare the exact list of register and unregister calls,
 * because their order decides what is still in force when a step fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_shortcut.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/modifier_shortcut.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {
namespace {

using platform::ShortcutState;
using Strings = std::vector<std::string>;

// The end of the message for a shortcut that another application holds. Tests put the shortcut in
// front of it, spelt as it was applied, which is why it starts with a space.
const char* const TAKEN =
    " sedang dipakai aplikasi lain (atau Zelvon AI lain yang masih berjalan). Tutup aplikasi tersebut atau "
    "pilih kombinasi lain.";

class GlobalShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        reset_shell_state();
    }
    // The state is global and outlives the test. Resetting it here as well keeps a capture left
    // on, a held flag or a poisoned lock from reaching tests that do not reset it themselves.
    void TearDown() override { reset_shell_state(); }

    // The default registered and stored, as after a good start-up.
    void start_with_default() {
        // The calls made by this registration are dropped, so that a test sees only the calls it
        // causes itself.
        register_default_shortcut(app);
        sim::clear_calls();
    }
    // The temporary lock lasts to the end of the statement, so the text is copied while it is
    // still held.
    static std::string stored() { return *ACTIVE_SHORTCUT.lock(); }
    // One search is enough for both directions, since "unregister_shortcut" contains
    // "register_shortcut". Other system calls, such as starting a process, are left out.
    static Strings facility_calls() {
        Strings out;
        for (auto& c : sim::calls())
            if (c.find("register_shortcut") != std::string::npos) out.push_back(c);
        return out;
    }
    // Target and payload are joined into one string, so a single comparison covers where an event
    // went, what it carried, how many there were and their order.
    static Strings shortcut_events() {
        Strings out;
        for (auto& e : sim::events())
            if (e.name == SHORTCUT_EVENT) out.push_back(e.target + " " + e.payload);
        return out;
    }
    // An exception that leaves the scope while the lock is held marks the lock as poisoned. The
    // exception is caught here, and only the mark remains for the test.
    static void poison_active_shortcut() {
        try {
            auto lock = ACTIVE_SHORTCUT.lock();
            throw std::runtime_error("failed inside");
        } catch (const std::runtime_error&) {
        }
    }
    // Takes the parsed result without checking it, so it is only for texts known to be valid.
    static platform::ShortcutValue value(const char* text) { return *platform::parse_shortcut(text); }

    platform::AppHandle app;
};

TEST_F(GlobalShortcut, FacilityParserKeepsWhatTheShellReliesOn) {
    EXPECT_TRUE(platform::parse_shortcut("CommandOrControl+Shift+D").ok());
    EXPECT_TRUE(platform::parse_shortcut("F8").ok());
    // Values compare by meaning, not by spelling: case, the order of the modifiers and names such
    // as Control or KeyD make no difference. The shell depends on this to see that an applied text
    // is still the same shortcut.
    EXPECT_EQ(value("ctrl+shift+d"), value("CommandOrControl+Shift+D"));
    EXPECT_EQ(value("Shift+Control+KeyD"), value("CommandOrControl+Shift+D"));
    EXPECT_FALSE(value("Alt+D") == value("CommandOrControl+Shift+D"));
    // "Ctrl+Alt" is among the refused texts: the facility wants a key, so chords of modifiers
    // alone have to be handled by the shell without it.
    for (const char* bad : {"", "Ctrl+Alt", "Ctrl+", "D+Shift", "Ctrl+Foo", "A+B"})
        EXPECT_FALSE(platform::parse_shortcut(bad).ok()) << bad;
}

TEST_F(GlobalShortcut, DefaultAtStartUp) {
    register_default_shortcut(app);
    EXPECT_EQ(stored(), DEFAULT_SHORTCUT);
    // The system lists its own spelling of the shortcut, while the stored text keeps the one the
    // shell used.
    EXPECT_EQ(sim::registered_shortcuts(), Strings{"Control+Shift+KeyD"});
    EXPECT_TRUE(sim::stderr_lines().empty());
}

TEST_F(GlobalShortcut, DefaultRefusedAtStartUp) {
    sim::take_shortcut_elsewhere(DEFAULT_SHORTCUT);
    register_default_shortcut(app);
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(sim::stderr_lines(),
              Strings{"Shortcut bawaan CommandOrControl+Shift+D belum dapat didaftarkan: HotKey already registered: "
                      "Control+Shift+KeyD"});
    // The user is told on the desktop too, in the words a refused shortcut has in the pages.
    const auto calls = sim::calls();
    // The notification is shown by a hidden PowerShell process, so it is looked for among the
    // simulated system calls by parts of its command line.
    auto notified = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.starts_with("spawn_hidden powershell") &&
               c.find("Zelvon AI") != std::string::npos &&
               c.find("Shortcut CommandOrControl+Shift+D tidak dapat didaftarkan: Pintasan CommandOrControl+Shift+D "
                      "sedang dipakai aplikasi lain") != std::string::npos;
    });
    EXPECT_NE(notified, calls.end());
    // Pages are still given the default text although it could not be registered. A press of it,
    // as the next lines show, sends no event.
    EXPECT_EQ(get_active_shortcut().value(), DEFAULT_SHORTCUT);
    handle_global_shortcut(app, value(DEFAULT_SHORTCUT), ShortcutState::Pressed);
    EXPECT_TRUE(shortcut_events().empty());

    sim::clear_calls();
    EXPECT_EQ(apply_global_shortcut(app, "Alt+F8").value(), "Alt+F8");
    EXPECT_EQ(facility_calls(), Strings{"register_shortcut Alt+F8"});  // nothing to unregister
}

TEST_F(GlobalShortcut, UnchangedTextsKeepTheRegistration) {
    struct Case {
        const char* stored;
        const char* applied;
        Strings calls;
    };
    // A text counts as unchanged if it differs only in ASCII case, parses to the same value, or
    // names the same chord. The system is then not called, but the new spelling is stored all the
    // same.
    const Case cases[] = {
        {DEFAULT_SHORTCUT, "commandorcontrol+shift+d", {}},  // ASCII case only
        {DEFAULT_SHORTCUT, "Shift+Ctrl+D", {}},              // the same value
        {"Ctrl+Alt", "Alt+Control", {}},                     // the same chord
        {"Ctrl+Alt", "ctrl+alt", {}},
    };
    for (const auto& c : cases) {
        // The framework calls SetUp once for the whole test, so it is called by hand to give each
        // row a fresh start.
        SetUp();
        start_with_default();
        // Rows that start from a chord have to apply it first. This unregisters the default, and
        // the clearing below removes that call from the comparison.
        if (std::string(c.stored) != DEFAULT_SHORTCUT) {
            ASSERT_TRUE(apply_global_shortcut(app, c.stored).ok());
        }
        sim::clear_calls();
        auto r = apply_global_shortcut(app, c.applied);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), c.applied);
        EXPECT_EQ(stored(), c.applied);
        EXPECT_EQ(facility_calls(), c.calls) << c.applied;
    }
}

TEST_F(GlobalShortcut, UnchangedPlainShortcutIsRegisteredAgainWhenLost) {
    start_with_default();
    // Takes the registration away without the shell's knowledge. Comparing texts alone would then
    // report success for a shortcut that no longer works, so an unchanged plain shortcut has to be
    // checked against the system too.
    ASSERT_TRUE(platform::unregister_shortcut(app, value(DEFAULT_SHORTCUT)).ok());
    sim::clear_calls();
    EXPECT_TRUE(apply_global_shortcut(app, "CommandOrControl+Shift+d").ok());
    EXPECT_EQ(facility_calls(), Strings{"register_shortcut Control+Shift+KeyD"});
    handle_global_shortcut(app, value(DEFAULT_SHORTCUT), ShortcutState::Pressed);
    // The event carries the spelling applied last, with a small d, and not that of the value the
    // handler was given.
    EXPECT_EQ(shortcut_events(), Strings{"* {\"shortcut\":\"CommandOrControl+Shift+d\",\"state\":\"Pressed\"}"});
}

TEST_F(GlobalShortcut, ReplacementRegistersTheNewBeforeUnregisteringTheOld) {
    start_with_default();
    EXPECT_EQ(apply_global_shortcut(app, "Alt+F8").value(), "Alt+F8");
    // The new one is registered while the old one is still in force, so a refusal at this step
    // leaves the user with a working shortcut.
    EXPECT_EQ(facility_calls(), (Strings{"register_shortcut Alt+F8", "unregister_shortcut Control+Shift+KeyD"}));
    EXPECT_EQ(sim::registered_shortcuts(), Strings{"Alt+F8"});

    sim::clear_calls();  // plain to chord: only the old one goes
    EXPECT_TRUE(apply_global_shortcut(app, "Ctrl+Shift").ok());
    EXPECT_EQ(facility_calls(), Strings{"unregister_shortcut Alt+F8"});

    sim::clear_calls();  // chord to plain: only the new one comes
    EXPECT_TRUE(apply_global_shortcut(app, "F9").ok());
    EXPECT_EQ(facility_calls(), Strings{"register_shortcut F9"});
    EXPECT_EQ(sim::registered_shortcuts(), Strings{"F9"});
}

TEST_F(GlobalShortcut, RefusedTextsChangeNothing) {
    struct Case {
        const char* text;
        std::string error;
    };
    // The first two texts break the shell's rules for modifiers and have fixed messages. The last
    // two are refused by the facility's parser, and its reason is added after the shell's own
    // words.
    const Case cases[] = {
        {"Shift", ERR_TOO_FEW_MODIFIERS},
        {"Ctrl+ctrl+K", ERR_REPEATED_MODIFIER},
        {"Ctrl+Shift+", "Shortcut tidak valid: invalid shortcut \"Ctrl+Shift+\": empty key name"},
        {"", "Shortcut tidak valid: invalid shortcut \"\": empty shortcut"},
    };
    for (const auto& c : cases) {
        SetUp();
        start_with_default();
        // Set beforehand to show that a refused text leaves it alone, whereas an accepted one
        // clears it.
        SHORTCUT_HELD.exchange(true);
        auto r = apply_global_shortcut(app, c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(facility_calls().empty()) << c.text;
        EXPECT_EQ(stored(), DEFAULT_SHORTCUT);
        EXPECT_TRUE(SHORTCUT_HELD.load());
    }
}

TEST_F(GlobalShortcut, CheckedRegistrationRetriesOnceAndExplainsRefusals) {
    struct Case {
        const char* name;
        // Run only after the default has been registered, so the arranged failure meets the new
        // shortcut and not the default.
        std::function<void()> arrange;
        std::optional<std::string> error;  // none: registered
        Strings calls;
    };
    // After a failed try the shell unregisters the same value and tries once more, which gives the
    // three calls in each row. The count passed to sim::fail sets how many tries fail: with 2 both
    // do, with 1 the second gets through.
    const Case cases[] = {
        {"taken", [] { sim::take_shortcut_elsewhere("alt+f8"); }, std::string("Pintasan alt+f8") + TAKEN,
         {"register_shortcut Alt+F8", "unregister_shortcut Alt+F8", "register_shortcut Alt+F8"}},
        {"other refusal", [] { sim::fail("register_shortcut", "The parameter is incorrect.", 2); },
         "Pintasan alt+f8 ditolak sistem: The parameter is incorrect.",
         {"register_shortcut Alt+F8", "unregister_shortcut Alt+F8", "register_shortcut Alt+F8"}},
        {"second try wins", [] { sim::fail("register_shortcut", "glitch", 1); }, std::nullopt,
         {"register_shortcut Alt+F8", "unregister_shortcut Alt+F8", "register_shortcut Alt+F8"}},
        {"first error decides", [] {
             // The first try fails with "first" and uses up the arranged failure; the second then
             // finds the shortcut taken. The message has to follow the first error, so it does not
             // speak of another application.
             sim::take_shortcut_elsewhere("alt+f8");
             sim::fail("register_shortcut", "first", 1);
         }, "Pintasan alt+f8 ditolak sistem: first",
         {"register_shortcut Alt+F8", "unregister_shortcut Alt+F8", "register_shortcut Alt+F8"}},
    };
    for (const auto& c : cases) {
        SetUp();
        start_with_default();
        c.arrange();
        auto r = apply_global_shortcut(app, "alt+f8");
        Strings calls = facility_calls();
        EXPECT_EQ(r.ok(), !c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(r.error(), *c.error) << c.name;
            EXPECT_EQ(calls, c.calls) << c.name;  // the old one is left in force
            EXPECT_EQ(stored(), DEFAULT_SHORTCUT);
            EXPECT_EQ(sim::registered_shortcuts(), Strings{"Control+Shift+KeyD"});
        } else {
            // A success goes on to replace the default, which adds a fourth call. It is dropped so
            // that the remaining three can be compared with the row.
            calls.pop_back();  // the old one's unregistration
            EXPECT_EQ(calls, c.calls) << c.name;
        }
    }
    SetUp();
    start_with_default();  // registered already: nothing asked of the system
    EXPECT_TRUE(register_shortcut_checked(app, value(DEFAULT_SHORTCUT), DEFAULT_SHORTCUT).ok());
    EXPECT_TRUE(facility_calls().empty());
}

TEST_F(GlobalShortcut, OldShortcutThatCannotGoIsKeptAndTheNewRolledBack) {
    start_with_default();
    // Only the first unregister call fails, the one for the old shortcut. The second, which takes
    // F8 back, succeeds, so the default ends up as the only registration and still matches the
    // stored text.
    sim::fail("unregister_shortcut", "Invalid window handle.", 1);
    auto r = apply_global_shortcut(app, "F8");
    EXPECT_EQ(r.error(), "Gagal mengganti shortcut lama: Invalid window handle.");
    EXPECT_EQ(facility_calls(), (Strings{"register_shortcut F8", "unregister_shortcut Control+Shift+KeyD",
                                         "unregister_shortcut F8"}));
    EXPECT_EQ(sim::registered_shortcuts(), Strings{"Control+Shift+KeyD"});
    EXPECT_EQ(stored(), DEFAULT_SHORTCUT);
}

TEST_F(GlobalShortcut, CapturePausesTheShortcutAndResumesTheStoredOne) {
    start_with_default();
    SHORTCUT_HELD.exchange(true);
    EXPECT_TRUE(set_shortcut_capture(app, true).ok());
    EXPECT_TRUE(SHORTCUT_CAPTURE_ACTIVE.load());
    // Once the shortcut is unregistered, its release can no longer be reported. A held flag left
    // on would make the first press after the capture look like auto-repeat and be dropped.
    EXPECT_FALSE(SHORTCUT_HELD.load());
    EXPECT_EQ(facility_calls(), Strings{"unregister_shortcut Control+Shift+KeyD"});
    handle_global_shortcut(app, value(DEFAULT_SHORTCUT), ShortcutState::Pressed);
    EXPECT_TRUE(shortcut_events().empty());

    sim::clear_calls();  // a second start changes nothing
    EXPECT_TRUE(set_shortcut_capture(app, true).ok());
    EXPECT_TRUE(facility_calls().empty());

    // The paused shortcut applied again unchanged stays paused.
    EXPECT_EQ(apply_global_shortcut(app, "ctrl+shift+d").value(), "ctrl+shift+d");
    EXPECT_TRUE(facility_calls().empty());
    EXPECT_TRUE(sim::registered_shortcuts().empty());

    // A new plain shortcut applied during capture is stored, not left registered.
    EXPECT_EQ(apply_global_shortcut(app, "Alt+F8").value(), "Alt+F8");
    // The new shortcut is registered for a moment, so the system can still refuse it, and is then
    // paused. There is no call for the old one, because the capture had already unregistered it.
    EXPECT_EQ(facility_calls(), (Strings{"register_shortcut Alt+F8", "unregister_shortcut Alt+F8"}));
    EXPECT_TRUE(sim::registered_shortcuts().empty());

    sim::clear_calls();
    EXPECT_TRUE(set_shortcut_capture(app, false).ok());
    // Ending the capture goes by the stored text at that moment, so Alt+F8 comes back and not the
    // default that was paused at the start.
    EXPECT_EQ(facility_calls(), Strings{"register_shortcut Alt+F8"});
    EXPECT_FALSE(SHORTCUT_CAPTURE_ACTIVE.load());

    sim::clear_calls();  // ending it again changes nothing
    EXPECT_TRUE(set_shortcut_capture(app, false).ok());
    EXPECT_TRUE(facility_calls().empty());
}

TEST_F(GlobalShortcut, CaptureRefusalsAndFailures) {
    start_with_default();
    DICTATION_ACTIVE.exchange(true);
    // A capture is refused while a dictation is running, and before anything is touched: the flag
    // stays off and the default stays registered.
    EXPECT_EQ(set_shortcut_capture(app, true).error(), ERR_DICTATION_DURING_CAPTURE);
    EXPECT_FALSE(SHORTCUT_CAPTURE_ACTIVE.load());
    EXPECT_EQ(sim::registered_shortcuts(), Strings{"Control+Shift+KeyD"});
    DICTATION_ACTIVE.exchange(false);

    sim::fail("unregister_shortcut", "busy", 1);
    EXPECT_EQ(set_shortcut_capture(app, true).error(), "Gagal menjeda pintasan: busy");
    // If the shortcut cannot be paused, the capture does not begin, so the flag must not be left
    // on.
    EXPECT_FALSE(SHORTCUT_CAPTURE_ACTIVE.load());

    ASSERT_TRUE(set_shortcut_capture(app, true).ok());
    // F9 is registered first and the failure hits the call that should pause it. The stored text
    // then stays at the default, so ending the capture goes back to that.
    sim::fail("unregister_shortcut", "stuck", 1);  // pausing the new one fails
    EXPECT_EQ(apply_global_shortcut(app, "F9").error(), "Gagal menyiapkan pintasan F9: stuck");
    EXPECT_EQ(stored(), DEFAULT_SHORTCUT);

    sim::take_shortcut_elsewhere(DEFAULT_SHORTCUT);
    EXPECT_EQ(set_shortcut_capture(app, false).error(),
              std::string("Gagal mengaktifkan kembali pintasan: Pintasan CommandOrControl+Shift+D") + TAKEN);
    // The capture ends even though the shortcut could not be registered again; the caller gets the
    // error, but is not kept in capture mode.
    EXPECT_FALSE(SHORTCUT_CAPTURE_ACTIVE.load());
}

TEST_F(GlobalShortcut, CaptureClearsTheRecordedChord) {
    start_with_default();
    *CAPTURED_MODIFIERS.lock() = "CommandOrControl+Alt";
    // A chord recorded earlier must not be read as the result of the new capture, so starting
    // clears it. Ending the capture clears it as well, as the last check shows.
    ASSERT_TRUE(set_shortcut_capture(app, true).ok());
    EXPECT_EQ(get_pressed_modifier_shortcut(), std::nullopt);
    *CAPTURED_MODIFIERS.lock() = "Alt+Shift";
    EXPECT_EQ(get_pressed_modifier_shortcut(), "Alt+Shift");
    ASSERT_TRUE(set_shortcut_capture(app, false).ok());
    EXPECT_FALSE(CAPTURED_MODIFIERS.lock()->has_value());
}

TEST_F(GlobalShortcut, HandlerReportsOnePressAndOneReleasePerHold) {
    start_with_default();
    auto d = value(DEFAULT_SHORTCUT);
    handle_global_shortcut(app, d, ShortcutState::Released);  // no press reported: nothing
    for (int i = 0; i < 3; ++i) handle_global_shortcut(app, d, ShortcutState::Pressed);  // auto-repeat
    handle_global_shortcut(app, value("Alt+F8"), ShortcutState::Pressed);                 // not the stored one
    handle_global_shortcut(app, d, ShortcutState::Released);
    handle_global_shortcut(app, d, ShortcutState::Released);
    const std::string p = "* {\"shortcut\":\"CommandOrControl+Shift+D\",\"state\":";
    // Seven reports lead to two events. A press counts only while nothing is held and a release
    // only after a counted press, so repeats and stray releases drop out.
    EXPECT_EQ(shortcut_events(), (Strings{p + "\"Pressed\"}", p + "\"Released\"}"}));
}

TEST_F(GlobalShortcut, ApplyResetsTheHeldFlag) {
    start_with_default();
    auto d = value(DEFAULT_SHORTCUT);
    handle_global_shortcut(app, d, ShortcutState::Pressed);
    // Applying the same text makes no call to the system, yet it still clears the held flag. With
    // the flag left on, the next press would be taken for auto-repeat.
    ASSERT_TRUE(apply_global_shortcut(app, DEFAULT_SHORTCUT).ok());
    handle_global_shortcut(app, d, ShortcutState::Pressed);  // reported again, no release between
    EXPECT_EQ(shortcut_events().size(), 2u);
}

TEST_F(GlobalShortcut, ReportsReachTheHandlerThroughTheFacility) {
    platform::Builder b;
    // Other tests call the handler directly. Here it is installed on the builder, and a press has
    // to come through the facility, which passes on only shortcuts that are registered.
    b.global_shortcut(handle_global_shortcut);
    ASSERT_TRUE(platform::run_app(std::move(b), platform::AppDescription{}).ok());
    start_with_default();
    EXPECT_TRUE(sim::report_shortcut("Ctrl+Shift+D", ShortcutState::Pressed));
    EXPECT_FALSE(sim::report_shortcut("Alt+F8", ShortcutState::Pressed));  // never registered
    EXPECT_EQ(shortcut_events().size(), 1u);
}

TEST_F(GlobalShortcut, PoisonedLock) {
    start_with_default();
    // The stored text is moved away from the default first, so that the fall-back to the default
    // further down can be told from the stored value.
    ASSERT_TRUE(apply_global_shortcut(app, "Alt+F8").ok());
    ASSERT_TRUE(platform::register_shortcut(app, value(DEFAULT_SHORTCUT)).ok());
    poison_active_shortcut();
    EXPECT_EQ(get_active_shortcut().error(), POISONED_LOCK_ERROR);
    EXPECT_EQ(apply_global_shortcut(app, "F8").error(), POISONED_LOCK_ERROR);
    // The flag is switched on before the lock is tried and is not taken back when the lock fails,
    // unlike after a failed unregister call.
    EXPECT_EQ(set_shortcut_capture(app, true).error(), POISONED_LOCK_ERROR);
    EXPECT_TRUE(SHORTCUT_CAPTURE_ACTIVE.load());  // stays on
    // Switched off by hand, because the handler ignores presses during a capture and the checks
    // below would see no event for that reason alone.
    SHORTCUT_CAPTURE_ACTIVE.exchange(false);
    // The handler falls back to the default text.
    handle_global_shortcut(app, value("Alt+F8"), ShortcutState::Pressed);
    handle_global_shortcut(app, value(DEFAULT_SHORTCUT), ShortcutState::Pressed);
    EXPECT_EQ(shortcut_events(), Strings{"* {\"shortcut\":\"CommandOrControl+Shift+D\",\"state\":\"Pressed\"}"});
}

TEST_F(GlobalShortcut, StartUpRegistersTheDefaultThenStartsThePoller) {
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(stored(), DEFAULT_SHORTCUT);
    auto calls = sim::calls();
    auto reg = std::find(calls.begin(), calls.end(), "register_shortcut Control+Shift+KeyD");
    auto poller = std::find(calls.begin(), calls.end(), "spawn_thread modifier-shortcut-poller");
    ASSERT_NE(reg, calls.end());
    ASSERT_NE(poller, calls.end());
    // The two calls must be neighbours: besides the order, this checks that no other recorded call
    // comes between the registration and the poller's start.
    EXPECT_EQ(reg + 1, poller);
    // The builder's handler is this shell's: a press becomes an event.
    EXPECT_TRUE(sim::report_shortcut(DEFAULT_SHORTCUT, ShortcutState::Pressed));
    EXPECT_EQ(shortcut_events(), Strings{"* {\"shortcut\":\"CommandOrControl+Shift+D\",\"state\":\"Pressed\"}"});
}

TEST_F(GlobalShortcut, StartUpGoesOnWithoutTheDefault) {
    sim::take_shortcut_elsewhere(DEFAULT_SHORTCUT);
    // A refused default is reported on stderr but does not stop the start-up: run() still returns
    // 0 and the poller is started.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(sim::started_threads().front(), "modifier-shortcut-poller");
    auto lines = sim::stderr_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Shortcut bawaan CommandOrControl+Shift+D belum dapat didaftarkan: HotKey already registered: "
                        "Control+Shift+KeyD"),
              lines.end());
}

TEST_F(GlobalShortcut, APollerThatCannotStartFailsTheSetup) {
    sim::fail("spawn_thread", "Resource temporarily unavailable (os error 11)", 1);
    // Calls the setup step directly, so that its error can be seen unchanged. Unlike a refused
    // default, a poller that cannot start makes the setup fail.
    auto r = setup_app(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Resource temporarily unavailable (os error 11)");
}

}  // namespace
}  // namespace zelvon::shell

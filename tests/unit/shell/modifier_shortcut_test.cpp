/*
 * Tests shortcuts made only of modifier keys at three levels. First come the parser for the stored
 * text and the reader that turns held keys into text. Next, PollerRig feeds modifier_poller_step a
 * key set and a clock of its own, keeping the state from one pass to the next. Last, the
 * ModifierPollerPass fixture runs modifier_poller_pass on the simulated keyboard and clock, where
 * input and results go through process-wide state such as ACTIVE_SHORTCUT and CAPTURED_MODIFIERS.
 * A press needs an armed poller, so most tests run a few passes with no key down before they hold
 * a chord.
 */
#include <gtest/gtest.h>

#include <set>

#include <stdexcept>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_input.hpp"
#include "shell/modifier_shortcut.hpp"
#include "shell/state.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::shell {
namespace {

using namespace std::chrono_literals;
using platform::ShortcutState;
using Kind = ChordParse::Kind;

TEST(ModifierChordParse, Table) {
    struct Case {
        const char* text;
        Kind kind;
        ModifierSet mods;
        const char* error;
    };
    // Order matters between the two kinds of refusal. In "Ctrl+Ctrl+D" the repeat comes before the
    // D and gives an error, while "D+Ctrl+Ctrl" meets the D first and is simply not a chord. An
    // empty part, as in "Ctrl++Ctrl", also makes it not a chord. "cmd" yields MOD_WIN but
    // "CmdOrCtrl" yields MOD_CTRL, and "Win" and "Meta" are not accepted as names.
    const Case cases[] = {
        {"Ctrl+Alt", Kind::Chord, MOD_CTRL | MOD_ALT, ""},
        {"  cTrL +\tALT ", Kind::Chord, MOD_CTRL | MOD_ALT, ""},
        {"CommandOrControl+Super+Alt+Shift", Kind::Chord, MOD_CTRL | MOD_WIN | MOD_ALT | MOD_SHIFT, ""},
        {"option+cmd", Kind::Chord, MOD_ALT | MOD_WIN, ""},
        {"CmdOrCtrl+shift", Kind::Chord, MOD_CTRL | MOD_SHIFT, ""},
        {"Alt+Control", Kind::Chord, MOD_CTRL | MOD_ALT, ""},
        {"Shift", Kind::Error, 0, ERR_TOO_FEW_MODIFIERS},
        {"Ctrl+Ctrl+D", Kind::Error, 0, ERR_REPEATED_MODIFIER},
        {"Control+ctrl", Kind::Error, 0, ERR_REPEATED_MODIFIER},
        {"D+Ctrl+Ctrl", Kind::NotChord, 0, ""},
        {"Ctrl+Alt+", Kind::NotChord, 0, ""},
        {"Ctrl++Ctrl", Kind::NotChord, 0, ""},
        {"Win+Alt", Kind::NotChord, 0, ""},
        {"Meta+Alt", Kind::NotChord, 0, ""},
        {"CommandOrControl+Shift+D", Kind::NotChord, 0, ""},
        {"F8", Kind::NotChord, 0, ""},
        {"", Kind::NotChord, 0, ""},
        {"\xc2\xa0shift\xe3\x80\x80+alt", Kind::Chord, MOD_SHIFT | MOD_ALT, ""},  // Unicode blanks trimmed
    };
    for (const auto& c : cases) {
        ChordParse p = parse_modifier_only_shortcut(c.text);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        // Modifiers are compared for chords only and the error text for errors only, so the 0 and
        // "" in the other rows are fillers that nothing checks.
        if (c.kind == Kind::Chord) {
            EXPECT_EQ(p.modifiers, c.mods) << c.text;
        }
        if (c.kind == Kind::Error) {
            EXPECT_EQ(p.error, c.error) << c.text;
        }
    }
}

struct Keys {
    std::set<int> down;
    // The returned reader keeps a pointer to this object and looks at the set on each call. Keys
    // must therefore outlive it, and a later change to down is seen by a reader made earlier.
    KeyDown reader() {
        return [this](int vk) { return down.count(vk) != 0; };
    }
};

TEST(HeldModifierCombo, WritesCanonicalOrderAndRefusesOtherKeys) {
    Keys k;
    auto read = [&] { return read_held_modifier_combo(k.reader()); };
    // The order of the result is fixed as CommandOrControl, Super, Alt, Shift, whatever keys are
    // listed here.
    k.down = {platform::VK_SHIFT, platform::VK_CONTROL};
    EXPECT_EQ(read(), "CommandOrControl+Shift");
    k.down = {platform::VK_SHIFT, platform::VK_RWIN, platform::VK_MENU, platform::VK_CONTROL};
    EXPECT_EQ(read(), "CommandOrControl+Super+Alt+Shift");
    k.down = {platform::VK_SHIFT, 0xA0, 0xA1};  // left and right Shift are one modifier
    EXPECT_EQ(read(), std::nullopt);
    k.down = {platform::VK_CONTROL, platform::VK_MENU, 'K'};
    EXPECT_EQ(read(), std::nullopt);
    // Mouse buttons and 0x07 do not count as other keys, so the chord still reads as Ctrl and Alt
    // alone.
    k.down = {platform::VK_CONTROL, platform::VK_MENU, platform::VK_LBUTTON, platform::VK_RBUTTON, 0x07};
    EXPECT_EQ(read(), "CommandOrControl+Alt");
    // 0xFE still counts as another key and spoils the chord; together with the 0xFF case below
    // this pins the upper end of the scan.
    k.down = {platform::VK_CONTROL, platform::VK_MENU, 0xFE};
    EXPECT_EQ(read(), std::nullopt);
    k.down = {platform::VK_CONTROL, platform::VK_MENU, 0xFF};  // never read
    EXPECT_EQ(read(), "CommandOrControl+Alt");
    k.down = {platform::VK_CONTROL, platform::VK_MENU, 0x08};  // Backspace
    EXPECT_EQ(read(), std::nullopt);
}

// Drives the pure pass every 15 ms, as the thread would.
struct PollerRig {
    // Carried from pass to pass: arming, the running hold and the pressed chord all depend on it,
    // so a fresh rig is needed for an independent case.
    ModifierPollerState state;
    Keys keys;
    std::string stored = "Ctrl+Alt";
    bool capture = false;
    platform::Instant t = platform::Instant{} + 1h;
    // Copied from t, so it has to be declared after it: members are initialised in the order of
    // declaration.
    platform::Instant start = t;
    // Each event is stored with the time since start of the pass that sent it.
    std::vector<std::pair<std::chrono::milliseconds, ShortcutState>> events;
    // Mirrors the capture output: Clear empties it, Store replaces it, and any other answer leaves
    // the earlier value in place.
    std::optional<std::string> captured;

    // The clock moves on only after the step, so an event carries the same time the step was
    // given. Changes to stored, capture or keys take effect at the next pass.
    void pass() {
        KeyDown down = keys.reader();
        auto out = modifier_poller_step(state, {stored, capture, down, t});
        if (out.event) events.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(t - start), *out.event);
        if (out.capture == ModifierPollerOutput::Capture::Clear) captured.reset();
        if (out.capture == ModifierPollerOutput::Capture::Store) captured = out.captured;
        t += POLLER_PERIOD;
    }
    // Rounds up to whole periods, since a pass runs whenever t is still before the end. For 200 ms
    // that is 14 passes, at 0 to 195 ms, and t ends 210 ms further on.
    void run_for(std::chrono::milliseconds d) {
        for (auto end = t + d; t < end;) pass();
    }
    // Replaces the whole key set rather than adding to it, so keys that stay down must be named
    // again in the next call.
    void hold(std::set<int> k, std::chrono::milliseconds d) {
        keys.down = std::move(k);
        run_for(d);
    }
    std::vector<ShortcutState> states() const {
        std::vector<ShortcutState> s;
        for (auto& e : events) s.push_back(e.second);
        return s;
    }
};

const std::set<int> CTRL_ALT{platform::VK_CONTROL, platform::VK_MENU};
const std::vector<ShortcutState> PRESS_RELEASE{ShortcutState::Pressed, ShortcutState::Released};

// The two empty passes arm the poller and the chord goes down at 30 ms. Passes then fall on
// multiples of 15 ms after that, so the press comes at the ninth one, 120 ms into the hold.
// Letting go of Alt alone is enough for the release.
TEST(ModifierPoller, HoldingTheChordPressesAfter120msAndReleasesOnLetGo) {
    PollerRig r;
    r.hold({}, 30ms);  // arms
    auto down_at = r.t - r.start;
    r.hold(CTRL_ALT, 200ms);
    r.hold({platform::VK_CONTROL}, 30ms);
    ASSERT_EQ(r.states(), PRESS_RELEASE);
    auto pressed_after = r.events[0].first - down_at;
    EXPECT_GE(pressed_after, 120ms);
    // A press can lag the due time by less than one period, because the keys are only looked at
    // once per pass.
    EXPECT_LT(pressed_after, 120ms + POLLER_PERIOD);
}

TEST(ModifierPoller, ShortHoldsAndWrongSetsSendNothing) {
    struct Case {
        const char* name;
        std::set<int> keys;
        std::chrono::milliseconds d;
    };
    // In the first row the chord is seen from 0 to 90 ms and is gone at the pass at 105 ms, short
    // of the 120 ms needed. The other rows last well beyond that, so only the wrong set of keys
    // can keep them silent.
    const Case cases[] = {
        {"100 ms", CTRL_ALT, 100ms},
        {"Shift added", {platform::VK_CONTROL, platform::VK_MENU, platform::VK_SHIFT}, 300ms},
        {"letter added", {platform::VK_CONTROL, platform::VK_MENU, 'X'}, 300ms},
        {"one modifier", {platform::VK_CONTROL}, 300ms},
    };
    for (const auto& c : cases) {
        PollerRig r;
        r.hold({}, 30ms);
        r.hold(c.keys, c.d);
        // Letting go at the end would bring out a Released that had no Pressed before it.
        r.hold({}, 30ms);
        EXPECT_TRUE(r.events.empty()) << c.name;
    }
}

// The held keys must match the chord exactly even after the press, so an extra modifier ends it
// just as a letter does.
TEST(ModifierPoller, AddingAKeyWhilePressedReleases) {
    for (int extra : {platform::VK_SHIFT, int('A')}) {
        PollerRig r;
        r.hold({}, 30ms);
        r.hold(CTRL_ALT, 150ms);
        auto more = CTRL_ALT;
        more.insert(extra);
        r.hold(more, 30ms);
        EXPECT_EQ(r.states(), PRESS_RELEASE) << extra;
    }
}

TEST(ModifierPoller, OnlyEscapeBreakingThePressedChordMarksTheReleaseAsACancel) {
    struct Case {
        int extra;
        bool escape;
    };
    // All three extra keys end the chord with a Released; escape_release is what tells Escape
    // apart from the others.
    for (const auto& c : {Case{platform::VK_ESCAPE, true}, Case{int('A'), false}, Case{platform::VK_SHIFT, false}}) {
        PollerRig r;
        r.hold({}, 30ms);
        r.hold(CTRL_ALT, 150ms);
        auto more = CTRL_ALT;
        more.insert(c.extra);
        r.keys.down = more;
        KeyDown down = r.keys.reader();
        // Calls the step directly because the rig's pass() does not keep escape_release.
        auto out = modifier_poller_step(r.state, {r.stored, false, down, r.t});
        EXPECT_EQ(out.event, ShortcutState::Released) << c.extra;
        EXPECT_EQ(out.escape_release, c.escape) << c.extra;
    }
    // Escape before the press only breaks the hold: nothing to cancel, nothing sent.
    PollerRig early;
    early.hold({}, 30ms);
    early.hold(CTRL_ALT, 60ms);
    early.keys.down = {platform::VK_CONTROL, platform::VK_MENU, platform::VK_ESCAPE};
    KeyDown down = early.keys.reader();
    auto out = modifier_poller_step(early.state, {early.stored, false, down, early.t});
    EXPECT_FALSE(out.event.has_value());
    EXPECT_FALSE(out.escape_release);
}

TEST(ModifierPoller, MouseButtonsDoNotBreakTheChord) {
    PollerRig r;
    r.hold({}, 30ms);
    r.hold(CTRL_ALT, 150ms);
    r.hold({platform::VK_CONTROL, platform::VK_MENU, platform::VK_LBUTTON, platform::VK_MBUTTON}, 100ms);
    EXPECT_EQ(r.states(), std::vector<ShortcutState>{ShortcutState::Pressed});
}

TEST(ModifierPoller, AChordHeldFromTheStartNeedsALetGoFirst) {
    PollerRig r;
    r.hold(CTRL_ALT, 300ms);  // held when the poller starts
    EXPECT_TRUE(r.events.empty());
    // A single pass with nothing held is enough to arm.
    r.hold({}, 15ms);
    r.hold(CTRL_ALT, 150ms);
    EXPECT_EQ(r.states(), std::vector<ShortcutState>{ShortcutState::Pressed});

    PollerRig changed;  // the stored text changes to the chord while it is held
    changed.stored = "CommandOrControl+Shift+D";
    changed.hold({}, 30ms);
    changed.hold(CTRL_ALT, 30ms);
    // Names the very keys that are down, in another order and case. Were the poller armed by the
    // earlier empty passes, the 300 ms that follow would send a press; the new text has to wait
    // for its own let-go.
    changed.stored = "alt+ctrl";
    changed.run_for(300ms);
    EXPECT_TRUE(changed.events.empty());
}

TEST(ModifierPoller, AfterReleaseEveryModifierMustBeLetGo) {
    PollerRig r;
    r.hold({}, 30ms);
    r.hold(CTRL_ALT, 150ms);
    r.hold({platform::VK_CONTROL}, 30ms);  // released
    r.hold(CTRL_ALT, 300ms);               // Alt again while Ctrl stayed down
    EXPECT_EQ(r.states(), PRESS_RELEASE);
    r.hold({}, 15ms);
    r.hold(CTRL_ALT, 150ms);
    // Pressed, Released and Pressed again. The chord is still down when the test ends, so there is
    // no second Released.
    EXPECT_EQ(r.events.size(), 3u);
}

TEST(ModifierPoller, ABreakBeforePressKeepsItArmed) {
    PollerRig r;
    r.hold({}, 30ms);
    r.hold(CTRL_ALT, 60ms);
    r.hold({platform::VK_CONTROL}, 15ms);  // broken before 120 ms: no let-go needed
    auto again = r.t;
    r.hold(CTRL_ALT, 150ms);
    ASSERT_EQ(r.states(), std::vector<ShortcutState>{ShortcutState::Pressed});
    // The first hold began at 30 ms and the second at 105 ms. Counting on from the first would
    // press at 150 ms, but the press may not come before 225 ms.
    EXPECT_GE(r.start + r.events[0].first - again, 120ms);  // measured afresh
}

TEST(ModifierPoller, LeftAndRightKeysCountAlike) {
    // The generic codes read down for either side; the side codes are never "other keys".
    PollerRig r;
    r.hold({}, 30ms);
    r.hold({platform::VK_CONTROL, 0xA3, platform::VK_MENU, 0xA5}, 150ms);
    EXPECT_EQ(r.events.size(), 1u);
    PollerRig w;
    w.stored = "Super+Shift";
    // Either Windows key satisfies Super by its own code, so the right one needs no companion code
    // here, unlike Shift with 0xA1.
    w.hold({}, 30ms);
    w.hold({platform::VK_RWIN, platform::VK_SHIFT, 0xA1}, 150ms);
    EXPECT_EQ(w.events.size(), 1u);
}

TEST(ModifierPoller, ChangingTheTextOrStartingCaptureSendsNoRelease) {
    PollerRig r;
    r.hold({}, 30ms);
    r.hold(CTRL_ALT, 150ms);
    // The pressed chord is dropped without being ended: once the text has changed, letting go of
    // the keys sends nothing.
    r.stored = "CommandOrControl+Shift+D";
    r.hold({}, 60ms);
    EXPECT_EQ(r.states(), std::vector<ShortcutState>{ShortcutState::Pressed});

    PollerRig c;
    c.hold({}, 30ms);
    c.hold(CTRL_ALT, 150ms);
    // Here the stored chord stays the same and capture alone drops the press. The passes after
    // capture ends show that no late Released follows.
    c.capture = true;
    c.hold({}, 30ms);
    c.capture = false;
    c.hold({}, 30ms);
    EXPECT_EQ(c.states(), std::vector<ShortcutState>{ShortcutState::Pressed});
}

TEST(ModifierPoller, NotAChordIsIdle) {
    // Covers both ways of having no chord: texts that are not one and texts that parse as an
    // error. The keys held below are the modifiers of the first text, which must not fire without
    // its D.
    for (const char* text : {"CommandOrControl+Shift+D", "", "Shift", "Ctrl+Ctrl"}) {
        PollerRig r;
        r.stored = text;
        r.hold({}, 30ms);
        r.hold({platform::VK_CONTROL, platform::VK_SHIFT}, 300ms);
        EXPECT_TRUE(r.events.empty()) << text;
        // With a chord stored, the two empty passes would have armed it.
        EXPECT_FALSE(r.state.armed);
    }
}

// A chord of two or more modifiers is stored, another key clears it, and anything less leaves the
// last value alone. The chord therefore survives the keys being let go one at a time.
TEST(ModifierPoller, CaptureRecordsTheLastChord) {
    PollerRig r;
    r.capture = true;
    r.hold({platform::VK_CONTROL, platform::VK_SHIFT}, 30ms);
    EXPECT_EQ(r.captured, "CommandOrControl+Shift");
    r.hold({}, 30ms);  // let go: kept
    EXPECT_EQ(r.captured, "CommandOrControl+Shift");
    r.hold({platform::VK_SHIFT}, 30ms);  // one modifier: kept
    EXPECT_EQ(r.captured, "CommandOrControl+Shift");
    r.hold({platform::VK_SHIFT, 'Q'}, 15ms);  // a letter: cleared
    EXPECT_EQ(r.captured, std::nullopt);
    r.hold({platform::VK_MENU, platform::VK_LWIN, platform::VK_LBUTTON}, 15ms);
    EXPECT_EQ(r.captured, "Super+Alt");
    EXPECT_TRUE(r.events.empty());  // even with a chord stored, capture reports nothing
}

// The pass against the process state, the simulated keyboard and clock.
class ModifierPollerPass : public ::testing::Test {
protected:
    // The shell state is global to the process, so it is reset before each test and again in
    // TearDown, to keep a test's stored text or flags from reaching the next.
    void SetUp() override {
        sim::reset();
        reset_shell_state();
    }
    void TearDown() override { reset_shell_state(); }
    void passes(int n) {
        for (int i = 0; i < n; ++i) modifier_poller_pass(app, state);
    }
    // Throws while the guard is alive, so the guard is destroyed during unwinding and leaves the
    // value marked as poisoned. The exception is swallowed here and the value itself stays as it
    // was; PoisonedLocks reads it afterwards.
    template <class T>
    static void poison(Guarded<T>& g) {
        try {
            auto lock = g.lock();
            throw std::runtime_error("failed inside");
        } catch (const std::runtime_error&) {
        }
    }
    platform::AppHandle app;
    ModifierPollerState state;
};

TEST_F(ModifierPollerPass, SendsTheStoredTextAndSleeps15ms) {
    *ACTIVE_SHORTCUT.lock() = " ctrl+ALT";
    auto t0 = platform::now();
    passes(2);
    EXPECT_EQ(platform::now() - t0, 30ms);
    sim::set_keys({0xA2, 0xA5});  // left Ctrl, right Alt
    passes(10);
    sim::release_keys();
    passes(1);
    auto ev = sim::events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].target, "*");
    EXPECT_EQ(ev[0].name, "zelvon://shortcut");
    // The text goes out just as stored, with its leading space and mixed case, not in the
    // canonical form that capture writes.
    EXPECT_EQ(ev[0].payload, R"({"shortcut":" ctrl+ALT","state":"Pressed"})");
    EXPECT_EQ(ev[1].payload, R"({"shortcut":" ctrl+ALT","state":"Released"})");
    sim::fail("emit_all", "gone");  // dropped; the poller goes on
    sim::set_keys({platform::VK_CONTROL, platform::VK_MENU});
    passes(10);
}

// With the focus in an elevated window every key reads up: the held chord is not let go
// for that, and its release is told once the keys can be read again.
TEST_F(ModifierPollerPass, UnreadableKeysReportNoRelease) {
    *ACTIVE_SHORTCUT.lock() = "Ctrl+Alt";
    passes(1);
    sim::set_keys({platform::VK_CONTROL, platform::VK_MENU});
    passes(10);
    ASSERT_EQ(sim::events().size(), 1u);
    sim::set_key_states_readable(false);
    passes(5);
    EXPECT_EQ(sim::events().size(), 1u) << "no release while the keys cannot be read";
    sim::set_key_states_readable(true);
    // Reading the keys again with the chord still down sends neither a release nor a second press.
    passes(3);
    EXPECT_EQ(sim::events().size(), 1u) << "still held";
    sim::set_key_states_readable(false);
    // The keys go up while they cannot be read, so the release is only noticed, and sent, by the
    // first pass after they become readable.
    sim::release_keys();
    passes(3);
    EXPECT_EQ(sim::events().size(), 1u);
    sim::set_key_states_readable(true);
    passes(1);
    auto ev = sim::events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].payload, R"({"shortcut":"Ctrl+Alt","state":"Released"})");
}

TEST_F(ModifierPollerPass, EscapeIntoTheHeldChordCancelsAnActiveDictationInsteadOfReleasing) {
    *ACTIVE_SHORTCUT.lock() = "Ctrl+Alt";
    passes(2);
    sim::set_keys({platform::VK_CONTROL, platform::VK_MENU});
    passes(10);
    ASSERT_EQ(sim::events().size(), 1u);  // Pressed
    // This flag decides what Escape does to a pressed chord: when set, the page gets a cancel
    // command in place of the Released broadcast.
    DICTATION_ACTIVE.exchange(true);      // the page broadcast "recording"
    sim::set_keys({platform::VK_CONTROL, platform::VK_MENU, platform::VK_ESCAPE});
    passes(1);
    auto ev = sim::events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].target, "main");
    EXPECT_EQ(ev[1].name, "zelvon://recording-command");
    EXPECT_EQ(ev[1].payload, R"("cancel")");
    // The cancel also clears the flag, which is why the second round below, with no reset in
    // between, ends in an ordinary release.
    EXPECT_FALSE(DICTATION_ACTIVE.load());
    sim::release_keys();
    passes(3);
    EXPECT_EQ(sim::events().size(), 2u);  // no late release

    // Without a dictation running the chord's end is an ordinary release.
    sim::set_keys({platform::VK_CONTROL, platform::VK_MENU});
    passes(10);
    sim::set_keys({platform::VK_CONTROL, platform::VK_MENU, platform::VK_ESCAPE});
    passes(1);
    ev = sim::events();
    // Pressed, cancel, Pressed, Released.
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[3].payload, R"({"shortcut":"Ctrl+Alt","state":"Released"})");
}

TEST_F(ModifierPollerPass, CaptureRecordsForTheCommand) {
    SHORTCUT_CAPTURE_ACTIVE.exchange(true);
    sim::set_keys({platform::VK_CONTROL, platform::VK_SHIFT});
    passes(1);
    EXPECT_EQ(get_pressed_modifier_shortcut(), "CommandOrControl+Shift");
    sim::set_keys({platform::VK_SHIFT});
    passes(1);
    EXPECT_EQ(get_pressed_modifier_shortcut(), "CommandOrControl+Shift");
    sim::set_keys({platform::VK_SHIFT, 'P'});
    passes(1);
    EXPECT_EQ(get_pressed_modifier_shortcut(), std::nullopt);
    sim::set_keys({platform::VK_LWIN, platform::VK_MENU});
    passes(1);
    EXPECT_EQ(get_pressed_modifier_shortcut(), "Super+Alt");
    SHORTCUT_CAPTURE_ACTIVE.exchange(false);
    // No pass has run since the last answer, so turning capture off is by itself enough to make
    // the command answer nothing.
    EXPECT_EQ(get_pressed_modifier_shortcut(), std::nullopt);
    clear_captured_modifiers();
    EXPECT_FALSE(CAPTURED_MODIFIERS.lock()->has_value());
}

TEST_F(ModifierPollerPass, WaitsForKeysAndTimesOnlyAHeldChord) {
    *ACTIVE_SHORTCUT.lock() = "Ctrl+Alt";
    passes(3);  // arms; nothing held, nothing timed
    for (const auto& w : sim::input_waits()) EXPECT_EQ(w, std::nullopt);
    sim::set_keys({platform::VK_CONTROL, platform::VK_MENU});
    auto down_at = platform::now();
    passes(1);
    // The wait ends one period before the hold is due because a pass also sleeps a period. With a
    // 120 ms hold it ends at 105 ms, and the 15 ms sleep brings the next pass to exactly 120 ms.
    EXPECT_EQ(sim::input_waits().back(), down_at + CHORD_HOLD - POLLER_PERIOD);
    passes(2);  // the second sleeps until the hold is due
    ASSERT_EQ(sim::events().size(), 1u);
    EXPECT_EQ(sim::events()[0].payload, R"({"shortcut":"Ctrl+Alt","state":"Pressed"})");
    // The press is sent by the pass at the end of the hold, and that pass's own sleep adds the
    // last period.
    EXPECT_EQ(platform::now() - down_at, CHORD_HOLD + POLLER_PERIOD);
    EXPECT_EQ(sim::input_waits().back(), std::nullopt);  // pressed: only the release is awaited
    sim::schedule_key(platform::VK_MENU, false, 2s);
    auto t = platform::now();
    passes(2);
    ASSERT_EQ(sim::events().size(), 2u);
    EXPECT_EQ(sim::events()[1].payload, R"({"shortcut":"Ctrl+Alt","state":"Released"})");
    // Two passes cover the whole 2 s, since the first blocks until Alt goes up and the second
    // sends the release. Each adds its sleep of one period.
    EXPECT_EQ(platform::now() - t, 2s + POLLER_PERIOD * 2);
}

TEST_F(ModifierPollerPass, PoisonedLocks) {
    *ACTIVE_SHORTCUT.lock() = "Ctrl+Alt";
    // The text inside is still a valid chord, yet a poisoned lock is treated as if none were
    // stored, so the long hold below sends nothing.
    poison(ACTIVE_SHORTCUT);  // idle
    passes(2);
    sim::set_keys({platform::VK_CONTROL, platform::VK_MENU});
    passes(12);
    EXPECT_TRUE(sim::events().empty());

    // Ctrl and Alt are still down, so a pass that wrote would store "CommandOrControl+Alt". The
    // value set next differs from that, which makes a write visible.
    SHORTCUT_CAPTURE_ACTIVE.exchange(true);
    *CAPTURED_MODIFIERS.lock() = "Alt+Shift";
    poison(CAPTURED_MODIFIERS);
    passes(1);  // no write
    EXPECT_EQ(*CAPTURED_MODIFIERS.lock(), "Alt+Shift");
    // Capture is on and a value is present, but behind a poisoned lock it is answered as nothing
    // captured, and clearing leaves it untouched too.
    EXPECT_EQ(get_pressed_modifier_shortcut(), std::nullopt);
    clear_captured_modifiers();
    EXPECT_EQ(*CAPTURED_MODIFIERS.lock(), "Alt+Shift");
}

TEST_F(ModifierPollerPass, StartsItsOwnThread) {
    ASSERT_TRUE(start_modifier_shortcut_poller(app).ok());
    // The simulator's record must hold exactly one thread, under this name.
    EXPECT_EQ(sim::started_threads(), std::vector<std::string>{"modifier-shortcut-poller"});
}

}  // namespace
}  // namespace zelvon::shell

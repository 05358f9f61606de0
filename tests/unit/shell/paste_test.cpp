/*
 * Tests pasting into another window by sending Ctrl+V. auto_paste first waits for held modifiers
 * to go up, then settles for 60 ms, then compares the foreground window with the expected target,
 * then refuses a window whose key states cannot be read, and only after that sends the keys. The
 * tests place key and focus changes between these steps on a simulated clock, so times can be
 * compared exactly. The last ones go through the command dispatcher and the keystroke simulator
 * itself.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_keystrokes.hpp"
#include "shell/dispatcher.hpp"
#include "shell/paste.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {
namespace {

using namespace std::chrono_literals;
using platform::KeyDirection;
namespace kerr = platform::keystroke_error;

// V goes by its virtual key, which every layout has, not as the character "v".
const std::vector<std::string> CTRL_V{"down 0x11", "down 0x56", "up 0x56", "up 0x11"};
// The window that is in front after SetUp; the other handles used below stand for windows that are
// not the target.
constexpr Handle TARGET = 0x2002;

class Paste : public ::testing::Test {
protected:
    // Tests with several cases call this again for each one, so that keys sent, failures set up
    // and the start time do not carry over.
    void SetUp() override {
        sim::reset();
        sim::add_native_window(TARGET, 9, u"Document");
        sim::set_foreground(TARGET);
        t0 = platform::now();
    }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(platform::now() - t0);
    }
    platform::Instant t0;
};

TEST_F(Paste, SendsExactlyCtrlVAfterSettling) {
    auto r = auto_paste("halo dunia", TARGET);
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(sim::sent_keys(), CTRL_V);
    // The settle is spent even when no modifier was down to begin with.
    EXPECT_EQ(elapsed(), 60ms);
}

TEST_F(Paste, EmptyTextAnswersAtOnceWithoutLooking) {
    // A held Ctrl, no foreground window and no target would each stop a paste of real text, so
    // success at 0 ms shows that none of them is looked at.
    sim::set_keys({platform::VK_CONTROL});
    sim::set_foreground(0);
    EXPECT_TRUE(auto_paste("", std::nullopt).ok());
    EXPECT_TRUE(sim::sent_keys().empty());
    EXPECT_EQ(elapsed(), 0ms);

    sim::release_keys();
    sim::set_foreground(TARGET);
    EXPECT_TRUE(auto_paste(" ", TARGET).ok());  // blanks are text
    EXPECT_EQ(sim::sent_keys(), CTRL_V);
}

TEST_F(Paste, WaitsForModifiersUpTo30Attempts) {
    struct Case {
        int vk;
        std::chrono::milliseconds released_after;  // <0: kept down
        bool pasted;
        std::chrono::milliseconds elapsed;
    };
    // The attempts are 20 ms apart and start at 0, so the 30th looks at 580 ms. A key let go at
    // 570 ms is just seen; one let go at 590 ms is not, and the refusal comes at 600 ms without
    // the settle. Where the wait succeeds, 60 ms of settle are added, as in 100 + 60.
    const Case cases[] = {
        {platform::VK_CONTROL, 100ms, true, 100ms + 60ms},
        {platform::VK_SHIFT, 570ms, true, 580ms + 60ms},  // the 30th attempt sees it up
        {0xA4, 590ms, false, 600ms},                       // left Alt: too late
        {platform::VK_CONTROL, -1ms, false, 600ms},
        {platform::VK_LWIN, -1ms, true, 60ms},  // the Windows keys are not waited for
        {platform::VK_RWIN, -1ms, true, 60ms},
    };
    for (const auto& c : cases) {
        SetUp();
        sim::set_keys({c.vk});
        // A negative time means no release is scheduled and the key stays down.
        if (c.released_after >= 0ms) sim::schedule_key(c.vk, false, c.released_after);
        auto r = auto_paste("x", TARGET);
        EXPECT_EQ(r.ok(), c.pasted) << c.vk << " " << c.released_after.count();
        if (!c.pasted) {
            EXPECT_EQ(r.error(), ERR_MODIFIER_STILL_HELD);
            EXPECT_TRUE(sim::sent_keys().empty());
        } else {
            EXPECT_EQ(sim::sent_keys(), CTRL_V);
        }
        EXPECT_EQ(elapsed(), c.elapsed) << c.vk;
    }
}

TEST_F(Paste, RefusesWhenTheFocusMoved) {
    struct Case {
        const char* name;
        std::optional<Handle> expected;
        platform::Hwnd foreground;
    };
    // A missing target never matches, not even a missing foreground window: the last two rows have
    // nothing on both sides and are still refused.
    const Case cases[] = {
        {"other window", TARGET, 0x3003},
        {"no foreground", TARGET, 0},
        {"no target", std::nullopt, TARGET},
        {"both none", std::nullopt, 0},
        {"target 0", Handle{0}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        sim::set_foreground(c.foreground);
        auto r = auto_paste("teks", c.expected);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), ERR_TARGET_CHANGED) << c.name;
        EXPECT_TRUE(sim::sent_keys().empty()) << c.name;
        EXPECT_EQ(elapsed(), 60ms) << c.name;  // checked after the settle
    }
}

TEST_F(Paste, AWindowOfHigherIntegrityIsNotReportedAsPasted) {
    // Its keys read as up, so the modifier wait passes; the keys would be dropped unseen.
    sim::set_key_states_readable(false);
    auto r = auto_paste("teks", TARGET);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ERR_TARGET_ELEVATED);
    EXPECT_TRUE(sim::sent_keys().empty());

    // The target check comes first: another window is answered as such.
    SetUp();
    sim::set_key_states_readable(false);
    sim::set_foreground(0x3003);
    EXPECT_EQ(auto_paste("teks", TARGET).error(), ERR_TARGET_CHANGED);
}

TEST_F(Paste, FocusIsReadOnceRightBeforeTheKeys) {
    // Moved away during the settle: refused.
    sim::set_keys({platform::VK_CONTROL});
    // Ctrl is seen up at 40 ms and the settle runs to 100 ms, so the focus change at 70 ms falls
    // inside it.
    sim::schedule_key(platform::VK_CONTROL, false, 40ms);
    sim::schedule_foreground(0x4004, 70ms);
    EXPECT_EQ(auto_paste("teks", TARGET).error(), ERR_TARGET_CHANGED);
    EXPECT_TRUE(sim::sent_keys().empty());

    // Back on the target before the check: pasted.
    SetUp();
    sim::set_foreground(0x4004);
    // With no modifier held the check comes at 60 ms, 10 ms after the target is back in front; the
    // wrong window at the start does not matter.
    sim::schedule_foreground(TARGET, 50ms);
    EXPECT_TRUE(auto_paste("teks", TARGET).ok());
    EXPECT_EQ(sim::sent_keys(), CTRL_V);
}

TEST_F(Paste, SimulatorFailuresAnswerTheirTexts) {
    struct Case {
        const char* name;
        std::optional<KeyDirection> failing;  // none: creation fails
        const char* text;
        std::vector<std::string> sent;
    };
    // The error text is passed on unchanged. The last column shows that Ctrl never stays down:
    // when V fails, "up 0x11" still follows, and when Ctrl itself could not be pressed there is
    // nothing to let go.
    const Case cases[] = {
        {"create", std::nullopt, "simulator unavailable", {}},
        {"ctrl down", KeyDirection::Press, kerr::NOT_ALL_SENT, {}},
        {"click uipi", KeyDirection::Click, kerr::NOT_ALL_SENT, {"down 0x11", "up 0x11"}},
        {"no key for v", KeyDirection::Click, kerr::NO_KEY_FOR_CHARACTER, {"down 0x11", "up 0x11"}},
        {"no scan code", KeyDirection::Click, kerr::NO_SCAN_CODE, {"down 0x11", "up 0x11"}},
        {"wide scan code", KeyDirection::Click, kerr::SCAN_CODE_TOO_WIDE, {"down 0x11", "up 0x11"}},
        // Ctrl stays held after a failed release; discarding the simulator lets it go.
        {"ctrl up", KeyDirection::Release, kerr::NOT_ALL_SENT, CTRL_V},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.failing) {
            // Fails a single keystroke. In the "ctrl up" case the later release on discard must
            // succeed, or Ctrl would be missing from the end of the list.
            sim::fail_keystroke(*c.failing, c.text, 1);
        } else {
            sim::fail("keystroke_create", c.text, 1);
        }
        auto r = paste_into_target(TARGET);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.text) << c.name;
        EXPECT_EQ(sim::sent_keys(), c.sent) << c.name;
    }
}

TEST_F(Paste, ThePageHearsOnceTheBlockingWorkIsDone) {
    platform::Builder b;
    b.command_handler(dispatch_command);
    ASSERT_TRUE(platform::run_app(b, {}).ok());
    sim::set_keys({platform::VK_CONTROL});
    sim::schedule_key(platform::VK_CONTROL, false, 100ms);
    // The held Ctrl keeps the command waiting, so the call comes back before there is an answer;
    // pump() then carries the work through to it.
    auto a = sim::invoke_async("main", "auto_paste", {{"text", "halo"}, {"expectedTarget", TARGET}});
    EXPECT_FALSE(a->answered);  // waiting on the blocking pool, not on the event loop
    EXPECT_TRUE(sim::sent_keys().empty());
    sim::pump();
    EXPECT_TRUE(a->answered);
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->value, nullptr);
    EXPECT_EQ(sim::sent_keys(), CTRL_V);

    // Without this the keys of the first paste would still be listed when the second is checked
    // for having sent none.
    sim::clear_sent_keys();
    // A null target from the page counts as no target and is refused like any other mismatch.
    auto moved = sim::invoke_async("main", "auto_paste", {{"text", "halo"}, {"expectedTarget", nullptr}});
    sim::pump();
    EXPECT_FALSE(moved->ok);
    EXPECT_EQ(moved->value, ERR_TARGET_CHANGED);
    EXPECT_TRUE(sim::sent_keys().empty());
}

TEST(KeystrokeSimulator, ReleasesHeldKeysWhenDiscarded) {
    sim::reset();
    {
        // Lives only in the inner block, so its destructor has run before the keys are compared.
        auto k = platform::KeystrokeSimulator::create();
        ASSERT_TRUE(k.ok());
        EXPECT_TRUE(k->key(platform::Key::vk(0x11), KeyDirection::Press).ok());
        EXPECT_TRUE(k->key(platform::Key::vk(0x10), KeyDirection::Press).ok());
        EXPECT_TRUE(k->key(platform::Key::vk(0x10), KeyDirection::Release).ok());
        EXPECT_TRUE(k->key(platform::Key::unicode(U'\u00e9'), KeyDirection::Press).ok());
    }
    // The two keys still held are released at the end, the last one pressed first. 0x10 was
    // already let go and is not released twice.
    EXPECT_EQ(sim::sent_keys(), (std::vector<std::string>{"down 0x11", "down 0x10", "up 0x10", "down \"\xc3\xa9\"",
                                                           "up \"\xc3\xa9\"", "up 0x11"}));
}

}  // namespace
}  // namespace zelvon::shell

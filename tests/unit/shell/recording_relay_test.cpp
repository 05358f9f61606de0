/*
 * Covers the two directions of the recording relay: actions sent to the pill's page, and recording
 * states broadcast to all windows. A broadcast also updates DICTATION_ACTIVE from the status field
 * and raises the capture threads' priority when a recording begins. The tests call the relay
 * directly, without running the application, and read the events and calls the simulator recorded.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_app.hpp"
#include "shell/recording_relay.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {
namespace {

using nlohmann::json;

class RecordingRelay : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        reset_shell_state();
    }
    // The flags are globals shared with the other tests of this binary, so they are put back
    // afterwards as well.
    void TearDown() override { reset_shell_state(); }
    platform::AppHandle app;
};

TEST_F(RecordingRelay, ActionsGoToThePillsPageOnly) {
    for (const char* a : {"toggle", "start", "stop", "cancel", "retry", "discard", "undo"}) {
        sim::clear_events();
        DICTATION_ACTIVE.exchange(false);  // forwarded whatever the flag says
        ASSERT_TRUE(request_recording_action(app, a).ok()) << a;
        auto ev = sim::events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].target, "main");
        EXPECT_EQ(ev[0].name, RECORDING_COMMAND_EVENT);
        // The payload is JSON text, so the action arrives as a quoted string.
        EXPECT_EQ(ev[0].payload, std::string("\"") + a + "\"");
    }
}

TEST_F(RecordingRelay, UnknownActionsAreRefused) {
    // Actions must match exactly: a different case, a space at either end or an empty string is
    // refused, and nothing is sent.
    for (const char* a : {"Toggle", "toggle ", " cancel", "", "pause", "STOP"}) {
        EXPECT_EQ(request_recording_action(app, a).error(), ERR_INVALID_RECORDING_ACTION) << a;
    }
    EXPECT_TRUE(sim::events().empty());
}

TEST_F(RecordingRelay, SendFailuresAnswerTheFrameworksText) {
    sim::fail("emit_to", "window not found: main", 1);
    EXPECT_EQ(request_recording_action(app, "cancel").error(), "window not found: main");
    sim::fail("emit_all", "event loop closed", 1);
    EXPECT_EQ(broadcast_recording_state(app, json{{"status", "recording"}}).error(), "event loop closed");
    // The flag stays true although the broadcast failed, so the shell's view of dictation does not
    // depend on delivery.
    EXPECT_TRUE(DICTATION_ACTIVE.load());  // set before sending
}

TEST_F(RecordingRelay, CaptureThreadsAreRaisedOnceAtEachRecordingsStart) {
    const char* states[] = {"idle", "requesting_permission", "recording", "recording", "processing",
                            "idle", "recording", "recording"};
    for (const char* s : states) ASSERT_TRUE(broadcast_recording_state(app, json{{"status", s}}).ok()) << s;
    std::size_t raised = 0;
    // A bool adds as 0 or 1, so this counts the matching calls.
    for (const auto& c : sim::calls()) raised += c == "raise_capture_priority";
    // Of the eight states, the third and the seventh enter recording from another state. The
    // fourth and the eighth repeat it and must not raise the priority again.
    EXPECT_EQ(raised, 2u);
}

TEST_F(RecordingRelay, BroadcastSetsTheFlagAndForwardsSortedCompactJson) {
    struct Case {
        const char* payload;
        bool active;
        const char* forwarded;
    };
    // The flag is true just for the exact lower-case statuses recording, processing and
    // requesting_permission. A bare string, null, a status in capitals, an array or a key spelled
    // Status all give false, yet each is still forwarded. Nested keys are sorted too, while array
    // order is kept, and an escaped é is sent as its two UTF-8 bytes.
    const Case cases[] = {
        {R"({"status":"recording"})", true, R"({"status":"recording"})"},
        {R"({"status":"processing"})", true, R"({"status":"processing"})"},
        {R"({"userId":"u-1","status":"requesting_permission","volume":0.25})", true,
         R"({"status":"requesting_permission","userId":"u-1","volume":0.25})"},
        {R"({ "z": {"b": [1, {"y": 2, "x": null}], "a": true}, "status": "idle" })", false,
         R"({"status":"idle","z":{"a":true,"b":[1,{"x":null,"y":2}]}})"},
        {R"("recording")", false, R"("recording")"},
        {"null", false, "null"},
        {R"({"status":"RECORDING"})", false, R"({"status":"RECORDING"})"},
        {R"({"status":["recording"]})", false, R"({"status":["recording"]})"},
        {R"({"Status":"recording","_":"\u00e9\n"})", false, "{\"Status\":\"recording\",\"_\":\"\xc3\xa9\\n\"}"},
        {"{\"\xc3\xa9\":1,\"z\":2,\"Z\":3}", false, "{\"Z\":3,\"z\":2,\"\xc3\xa9\":1}"},  // bytes, not letters
    };
    for (const auto& c : cases) {
        sim::clear_events();
        // Starting from the opposite value proves that the broadcast wrote the flag, including
        // when it has to clear it.
        DICTATION_ACTIVE.exchange(!c.active);
        ASSERT_TRUE(broadcast_recording_state(app, json::parse(c.payload)).ok()) << c.payload;
        EXPECT_EQ(DICTATION_ACTIVE.load(), c.active) << c.payload;
        auto ev = sim::events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].target, "*");
        EXPECT_EQ(ev[0].name, RECORDING_STATE_EVENT);
        EXPECT_EQ(ev[0].payload, c.forwarded) << c.payload;
    }
}

}  // namespace
}  // namespace zelvon::shell

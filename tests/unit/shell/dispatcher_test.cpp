/*
 * Checks the path of a page's command call: the name is matched, the arguments are read through
 * ArgumentReader, the command's body runs, and a Responder carries the answer back. The Dispatcher
 * tests mostly enter through call(), which builds a CommandCall by hand and records what the
 * responder gets in a shared Outcome; one goes through a running application instead. The
 * ArgumentKinds tests use the reader on its own, with no command behind it. Shell state and the
 * simulated desktop are global, so the fixture resets both before each test. Some commands answer
 * from a task, so their answer can be looked at only after sim::pump().
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_input.hpp"
#include "shell/arguments.hpp"
#include "shell/dispatcher.hpp"
#include "shell/state.hpp"

namespace zelvon::shell {
namespace {

using json = nlohmann::json;

// Holds the latest answer, plus a count of the answers received. The count is kept instead of a
// flag so that a second answer to the same call makes a test fail.
struct Outcome {
    bool handled = false;
    int answers = 0;
    bool ok = false;
    json value;
    std::string text;  // the answer as the page receives it
};

// One call as the framework hands it over, with the answers it gets.
std::shared_ptr<Outcome> call(std::string name, json args, bool bytes = false) {
    // Shared with the responder, because an answer can come after call() has returned. The copy
    // captured in the lambda keeps the outcome alive until then.
    auto out = std::make_shared<Outcome>();
    platform::CommandCall c{std::move(name), std::move(args), bytes, platform::Window{1, "main"},
                            platform::Responder([out](bool ok, nlohmann::ordered_json v) {
                                ++out->answers;
                                out->ok = ok;
                                // Dumped from the ordered form before v is given away. `json`
                                // keeps object members sorted by key, so `value` alone could not
                                // show the order in which the members were written.
                                out->text = v.dump();
                                out->value = std::move(v);
                            })};
    // Tells only whether the dispatcher took the name. For a command that works in a task this is
    // already true while `answers` is still 0.
    out->handled = dispatch_command(std::move(c));
    return out;
}

// Tells a refused argument from an error that a command's body reports, going by the fixed start
// of the message. rfind with position 0 can match only at the very beginning, so it works as a
// starts-with test. The is_string check comes first because get<std::string>() throws on other
// JSON types.
bool is_argument_error(const Outcome& o) {
    return !o.ok && o.value.is_string() && o.value.get<std::string>().rfind("invalid argument `", 0) == 0;
}

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        reset_shell_state();
    }
};

// Kept by hand: a command added to the dispatcher is covered by the test below only when its name
// is added here and the expected count of 41 is raised with it.
const std::vector<std::string> kNames = {
    "close_window", "close_scratchpad", "hide_dashboard", "hide_scratchpad", "minimize_dashboard",
    "minimize_scratchpad", "minimize_window", "open_dashboard", "open_scratchpad", "resize_window",
    "set_window_mode", "start_dragging", "toggle_maximize_dashboard", "toggle_maximize_scratchpad",
    "dock_pill_position", "finish_dock_drag", "snap_to_nearest_edge", "show_pill", "hide_pill",
    "open_pill_flyout", "close_pill_flyout", "set_pill_expanded", "set_cursor_passthrough",
    "set_pill_interaction_regions", "apply_global_shortcut", "get_active_shortcut", "set_shortcut_capture",
    "get_pressed_modifier_shortcut", "request_recording_action", "broadcast_recording_state",
    "capture_foreground_target", "describe_foreground_app", "auto_paste", "start_dock_drag",
    "reveal_dock_drag_overlay", "get_pill_dock_state", "set_autostart", "is_autostart_enabled",
    "mute_media_playback", "show_system_notification", "check_local_storage"};

TEST_F(Dispatcher, EveryCommandNameIsHandledAndAnsweredOnce) {
    ASSERT_EQ(kNames.size(), 41u);
    // Whatever a page sends, each call is answered exactly once.
    const json odd[] = {
        json::object(), nullptr, json::array(), "text", 42,
        json::parse(R"({"width":"x","height":null,"mode":[],"preset":{},"expanded":"true","ignore":1,
                        "regions":[[1]],"shortcut":0,"active":null,"action":[],"target":-1,"text":7,
                        "expectedTarget":1.5,"viewportWidth":true,"enabled":"no","mute":{},"title":null})"),
    };
    // The fixture resets once per test, not per call. The 41 names times six argument shapes make
    // 246 calls, and with the 41 raw-byte calls they all run on whatever state the earlier ones
    // left behind.
    for (const auto& name : kNames) {
        for (const auto& args : odd) {
            auto o = call(name, args);
            // Without this, commands that answer from a task, such as auto_paste, would still show
            // 0 answers below.
            sim::pump();
            EXPECT_TRUE(o->handled) << name;
            EXPECT_EQ(o->answers, 1) << name << " " << args.dump();
        }
        // Raw bytes are a seventh shape. Commands with JSON arguments refuse them and commands
        // without arguments run as usual, but both ways must end in one answer.
        auto bytes = call(name, json::binary({0, 1, 2}), true);
        sim::pump();
        EXPECT_EQ(bytes->answers, 1) << name;
    }
}

TEST_F(Dispatcher, NearMissNamesAreLeftToTheFramework) {
    // Names must match exactly: a different case, a trailing space, newline or underscore, or one
    // letter too few is enough to miss. `get_pill_dock_stat`, for example, lacks only the final
    // `e`.
    for (std::string name : {"Show_pill", "show_pill ", "show_pil", "SHOW_PILL", "", "auto_paste\n",
                             "describe_foreground_app_", "app|version", "get_pill_dock_stat"}) {
        auto o = call(name, json::object());
        EXPECT_FALSE(o->handled) << name;
        // Declining a call includes leaving its responder unused. The framework answers unknown
        // names itself, so an answer from here would be a second one.
        EXPECT_EQ(o->answers, 0) << name;
    }
}

TEST_F(Dispatcher, UnknownNameReachesThePageAsNotFound) {
    platform::Builder b;
    // The dispatcher has to be installed before run_app, since sim::invoke sends the call through
    // the running application and not straight to dispatch_command.
    b.command_handler(dispatch_command);
    ASSERT_TRUE(platform::run_app(b, {}).ok());
    auto a = sim::invoke("main", "Open_dashboard", json::object());
    EXPECT_TRUE(a.answered);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, sim::not_found_error("Open_dashboard"));
    // One answer in total, counting the dispatcher and the framework together.
    EXPECT_EQ(a.times, 1);
}

// ---- argument kinds: accepted and refused JSON forms ----

struct KindCase {
    // Chooses the reader method in read(). A kind that is not listed there is treated as "rects",
    // so a misspelt one does not fail by itself.
    const char* kind;
    const char* args;       // the call's arguments as the page wrote them
    const char* expect;     // the value read, as JSON; or nullptr when refused
    // Each row sets either `expect` or `reason` and leaves the other null. The loop picks its
    // branch by `expect`, and a refused row without a reason would pass a null pointer to
    // std::string::find.
    const char* reason;     // part of the refusal's reason
};

// Brings the differently typed results of the reader to JSON, so that one table can compare them
// all. A refusal goes into `error` and returns null. Null is also an accepted value for some
// kinds, so the caller has to look at `error` to tell the two apart.
json read(const ArgumentReader& r, std::string_view kind, std::string& error) {
    auto fail = [&](const std::string& e) {
        error = e;
        return json();
    };
    if (kind == "text") {
        auto v = r.text("k");
        return v ? json(v.value()) : fail(v.error());
    }
    if (kind == "flag") {
        auto v = r.flag("k");
        return v ? json(v.value()) : fail(v.error());
    }
    if (kind == "number") {
        auto v = r.number("k");
        return v ? json(v.value()) : fail(v.error());
    }
    if (kind == "handle") {
        auto v = r.optional_handle("k");
        // Three outcomes are kept apart: refused, accepted without a handle, and a handle. A
        // missing key or a null gives JSON null, while `{"k":0}` gives 0, because zero is a value
        // that was sent.
        return v ? (v.value() ? json(*v.value()) : json(nullptr)) : fail(v.error());
    }
    if (kind == "any") {
        auto v = r.any("k");
        return v ? v.value() : fail(v.error());
    }
    // What is left is "rects".
    auto v = r.rects("k");
    if (!v) return fail(v.error());
    json out = json::array();
    // Written as [x, y, width, height] whatever form the page used.
    // `{"height":4,"width":3,"y":2,"x":1.5}` becomes [1.5,2.0,3.0,4.0], so object and array forms
    // can be checked against the same kind of text.
    for (const auto& q : v.value()) out.push_back({q.x, q.y, q.width, q.height});
    return out;
}

TEST(ArgumentKinds, AcceptedAndRefusedForms) {
    // Numbers go by the type the JSON parser gives them, not by their value. 1e3 is parsed as
    // floating point, so a number reads it as 1000.0 but a handle refuses it. 18446744073709551615
    // is the largest unsigned 64-bit integer and is accepted as a handle; one more no longer fits,
    // is parsed as floating point and is refused.
    const KindCase cases[] = {
        {"text", R"({"k":"bottom-center"})", R"("bottom-center")", nullptr},
        {"text", R"({"k":""})", R"("")", nullptr},
        {"text", R"({"k":5})", nullptr, "invalid type: integer `5`, expected a string"},
        {"text", R"({"k":null})", nullptr, "invalid type: null, expected a string"},
        {"text", R"({})", nullptr, "missing required key `k`"},
        {"text", R"(["bottom-center"])", nullptr, "missing required key `k`"},  // not an object: absent
        {"flag", R"({"k":true})", "true", nullptr},
        {"flag", R"({"k":false})", "false", nullptr},
        {"flag", R"({"k":1})", nullptr, "invalid type: integer `1`, expected a boolean"},
        {"flag", R"({"k":"true"})", nullptr, "invalid type: string \"true\", expected a boolean"},
        {"number", R"({"k":800})", "800.0", nullptr},
        {"number", R"({"k":-12})", "-12.0", nullptr},
        {"number", R"({"k":600.5})", "600.5", nullptr},
        {"number", R"({"k":1e3})", "1000.0", nullptr},
        {"number", R"({"k":"800"})", nullptr, "expected a number"},
        {"number", R"({"k":null})", nullptr, "expected a number"},
        {"handle", R"({})", "null", nullptr},
        {"handle", R"({"k":null})", "null", nullptr},
        {"handle", R"({"k":65552})", "65552", nullptr},
        {"handle", R"({"k":0})", "0", nullptr},
        {"handle", R"({"k":18446744073709551615})", "18446744073709551615", nullptr},
        {"handle", R"({"k":-5})", nullptr, "integer `-5`"},
        {"handle", R"({"k":1.5})", nullptr, "floating point `1.5`"},
        {"handle", R"({"k":1e3})", nullptr, "floating point"},
        {"handle", R"({"k":18446744073709551616})", nullptr, "floating point"},
        {"handle", R"({"k":"65552"})", nullptr, "string \"65552\""},
        {"handle", R"({"k":true})", nullptr, "boolean"},
        {"any", R"({"k":null})", "null", nullptr},
        {"any", R"({"k":{"status":"recording","userId":"u1"}})", R"({"status":"recording","userId":"u1"})", nullptr},
        {"any", R"({})", nullptr, "missing required key `k`"},
        {"rects", R"({"k":[]})", "[]", nullptr},
        {"rects", R"({"k":[[0,0,10,10],{"x":0,"y":0,"width":10,"height":10,"extra":1}]})",
         "[[0.0,0.0,10.0,10.0],[0.0,0.0,10.0,10.0]]", nullptr},
        {"rects", R"({"k":[{"height":4,"width":3,"y":2,"x":1.5}]})", "[[1.5,2.0,3.0,4.0]]", nullptr},
        // A member given twice counts once, with its later value.
        {"rects", R"({"k":[{"x":1,"x":7,"y":2,"width":3,"height":4}]})", "[[7.0,2.0,3.0,4.0]]", nullptr},
        {"rects", R"({"k":[[0,0,10]]})", nullptr, "struct InteractionRect with 4 elements"},
        {"rects", R"({"k":[[]]})", nullptr, "invalid length 0, expected struct InteractionRect with 4 elements"},
        {"rects", R"({"k":[[0,0,10,10,5]]})", nullptr, "invalid length 5, expected fewer elements"},
        {"rects", R"({"k":[[0,"0",10,10]]})", nullptr, "invalid type: string \"0\""},
        {"rects", R"({"k":[{"x":0,"y":0,"width":10}]})", nullptr, "missing field `height`"},
        {"rects", R"({"k":[{"X":0,"y":0,"width":10,"height":1}]})", nullptr, "missing field `x`"},
        {"rects", R"({"k":[{"x":0,"y":null,"width":10,"height":1}]})", nullptr, "invalid type: null"},
        {"rects", R"({"k":[7]})", nullptr, "invalid type: integer `7`, expected struct InteractionRect"},
        {"rects", R"({"k":["a"]})", nullptr, "expected struct InteractionRect"},
        {"rects", R"({"k":[null]})", nullptr, "expected struct InteractionRect"},
        {"rects", R"({"k":[[0,0,1,1],[0,0,1]]})", nullptr, "element 1"},
        {"rects", R"({"k":{}})", nullptr, "invalid type: map, expected a sequence"},
        {"rects", R"({})", nullptr, "missing required key `k`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.args);
        // No command of this name is needed, since nothing is dispatched; the name matters because
        // it has to turn up in the error text. The window and the responder stay empty, as no
        // answer is sent.
        platform::CommandCall pc{"some_command", json::parse(c.args), false, {}, {}};
        ArgumentReader r{pc};
        std::string error;
        json v = read(r, c.kind, error);
        if (c.expect) {
            EXPECT_EQ(error, "");
            // Compared as text because nlohmann treats 800 and 800.0 as equal. The row "800.0"
            // thus also checks that the integer 800 was turned into a floating-point value.
            // Parsing and dumping the expected text first removes differences in spacing.
            EXPECT_EQ(v.dump(), json::parse(c.expect).dump());
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            // The error names the key and the command.
            EXPECT_EQ(error.rfind("invalid argument `k` of command `some_command`: ", 0), 0u) << error;
        }
    }
}

// With a JSON object, a missing optional key simply means no handle. A call that carries raw bytes
// is refused even for such a key, so it is not mistaken for a call that left the argument out.
TEST(ArgumentKinds, RawBytesRefuseEveryJsonArgument) {
    platform::CommandCall pc{"describe_foreground_app", json::binary({1, 2, 3}), true, {}, {}};
    ArgumentReader r{pc};
    auto h = r.optional_handle("target");  // optional ones too
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error(), "invalid argument `target` of command `describe_foreground_app`: expected a JSON value "
                         "for key `target`, but the call carried raw bytes");
    EXPECT_FALSE(r.text("target").ok());
}

// ---- refused arguments through the dispatcher: first refused key, body not run ----

struct RefusedCall {
    const char* command;
    const char* args;
    const char* key;  // the key the error names
};

TEST_F(Dispatcher, RefusedArgumentNamesKeyAndCommandAndChangesNothing) {
    // When several arguments are bad, the error names the one read first. With `regions` as a map
    // and `visualRegions` as a string it is `regions`; with a good `width` and a text for `height`
    // it is `height`. Arguments that are not an object have no keys at all, so `[]` fails at
    // `title`.
    const RefusedCall cases[] = {
        {"resize_window", R"({"height":600})", "width"},
        {"resize_window", R"({"width":800,"height":"600"})", "height"},
        {"set_window_mode", R"({"mode":1})", "mode"},
        {"dock_pill_position", R"({})", "preset"},
        {"finish_dock_drag", R"({"preset":null})", "preset"},
        {"set_pill_expanded", R"({"expanded":1})", "expanded"},
        {"set_pill_expanded", R"({"expanded":"true"})", "expanded"},
        {"set_cursor_passthrough", R"({"ignore":0})", "ignore"},
        {"set_pill_interaction_regions", R"({"regions":[[0,0,1,1]],"visualRegions":[[0,0,1]],"viewportWidth":480,"viewportHeight":500})", "visualRegions"},
        {"set_pill_interaction_regions", R"({"regions":[[0,0,1,1]],"visualRegions":[],"viewportHeight":500})", "viewportWidth"},
        {"set_pill_interaction_regions", R"({"regions":{},"visualRegions":"x"})", "regions"},
        {"apply_global_shortcut", R"({"shortcut":["F8"]})", "shortcut"},
        {"set_shortcut_capture", R"({})", "active"},
        {"request_recording_action", R"({"action":true})", "action"},
        {"broadcast_recording_state", R"({})", "payload"},
        {"describe_foreground_app", R"({"target":-5})", "target"},
        {"describe_foreground_app", R"({"target":1.5})", "target"},
        {"reveal_dock_drag_overlay", R"({"viewportWidth":480})", "viewportHeight"},
        {"set_autostart", R"({"enabled":"yes"})", "enabled"},
        {"mute_media_playback", R"({"mute":null})", "mute"},
        {"show_system_notification", R"({"title":"t"})", "body"},
        {"show_system_notification", R"([])", "title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        auto o = call(c.command, json::parse(c.args));
        EXPECT_TRUE(o->handled);
        ASSERT_EQ(o->answers, 1);
        // Must stop the test on failure, because the next check reads the answer as a string and
        // would throw on another type.
        ASSERT_TRUE(is_argument_error(*o)) << o->value.dump();
        EXPECT_EQ(o->value.get<std::string>().rfind(std::string("invalid argument `") + c.key + "` of command `" +
                                                        c.command + "`: ",
                                                    0),
                  0u)
            << o->value.dump();
    }
    // Nothing of the shell or the desktop moved.
    EXPECT_TRUE(sim::calls().empty());
    // Checked once after the loop. No reset happens between the cases, so a trace left by one of
    // the refused calls would still be visible here.
    EXPECT_TRUE(sim::events().empty());
    auto p = PILL_STATE.lock();
    // Two of the calls sent a valid region [0,0,1,1] together with a bad or missing later key. If
    // the body stored regions before all arguments were read, that region would be found here.
    EXPECT_TRUE(p->interaction_regions.empty());
    EXPECT_TRUE(p->visual_regions.empty());
    EXPECT_FALSE(p->expanded);
    // This is the value after a reset. The call with `"ignore":0` must be refused; reading 0 as
    // false would have cleared the flag.
    EXPECT_TRUE(CURSOR_PASSTHROUGH.load());
    EXPECT_FALSE(SHORTCUT_CAPTURE_ACTIVE.load());
}

TEST_F(Dispatcher, AcceptedArgumentsReachTheBody) {
    // Extra members, including the framework's own parameter names, change nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"resize_window", R"({"width":800,"height":600.5,"appHandle":1,"window":"x"})"},
        {"set_pill_expanded", R"({"expanded":true})"},
        {"set_pill_interaction_regions", R"({"regions":[[0,0,10,10]],"visualRegions":[],"viewportWidth":480,"viewportHeight":500})"},
        {"broadcast_recording_state", R"({"payload":null})"},
        {"describe_foreground_app", R"({})"},
        {"describe_foreground_app", R"({"target":null})"},
        {"describe_foreground_app", R"({"target":65552})"},
        {"show_system_notification", R"({"title":"t","body":"b"})"},
    };
    for (const auto& [command, args] : cases) {
        auto o = call(command, json::parse(args));
        EXPECT_TRUE(o->handled);
        EXPECT_EQ(o->answers, 1) << command;
        // Only a refusal of the arguments counts as a failure here. `ok` is not checked, so a body
        // may still answer with an error of its own.
        EXPECT_FALSE(is_argument_error(*o)) << command << " " << o->value.dump();
    }
}

TEST_F(Dispatcher, RawBytesRefuseOnlyCommandsWithJsonArguments) {
    auto with = call("describe_foreground_app", json::binary({1}), true);
    EXPECT_TRUE(is_argument_error(*with));
    EXPECT_NE(with->value.get<std::string>().find("raw bytes"), std::string::npos);
    // This command takes no arguments, so the kind of payload makes no difference to it.
    auto without = call("get_pill_dock_state", json::binary({1}), true);
    EXPECT_TRUE(without->ok);
}

// Fixes the JSON shapes a page can rely on: a pair arrives as an array of two, an empty optional
// as null, and a record as an object.
TEST_F(Dispatcher, AnswerForms) {
    auto dock = call("get_pill_dock_state", json::object());
    ASSERT_TRUE(dock->ok);
    ASSERT_TRUE(dock->value.is_array());
    ASSERT_EQ(dock->value.size(), 2u);
    EXPECT_TRUE(dock->value[0].is_boolean());
    EXPECT_TRUE(dock->value[1].is_string());
    auto target = call("capture_foreground_target", json::object());
    EXPECT_TRUE(target->ok);
    // Only the type is fixed, not the value: null when nothing is in the foreground, otherwise an
    // unsigned number, never a negative one.
    EXPECT_TRUE(target->value.is_null() || target->value.is_number_unsigned());
    auto held = call("get_pressed_modifier_shortcut", json::object());
    EXPECT_TRUE(held->ok);
    EXPECT_TRUE(held->value.is_null() || held->value.is_string());

    // A record reaches the page with its members in their declared order.
    sim::set_process_image(100, u"C:\\Tools\\editor.exe");
    sim::add_native_window(0x1001, 100, u"a \"draft\"");
    auto app = call("describe_foreground_app", json{{"target", 0x1001}});
    ASSERT_TRUE(app->ok);
    EXPECT_EQ(app->text, R"({"exeName":"editor.exe","title":"a \"draft\""})");
    // Handle 0 is accepted as an argument but describes no window, so the answer is null and not
    // an error.
    EXPECT_EQ(call("describe_foreground_app", json{{"target", 0}})->text, "null");
}

TEST_F(Dispatcher, AutoPasteIsHandledAtOnceAndAnsweredWhenItsWorkEnds) {
    auto o = call("auto_paste", json::object());
    EXPECT_TRUE(o->handled);
    // Even the refusal of the missing `text` waits for the task. The call itself only reports that
    // the command was taken.
    EXPECT_EQ(o->answers, 0);  // its task has not run yet
    sim::pump();
    ASSERT_EQ(o->answers, 1);
    ASSERT_TRUE(is_argument_error(*o));
    EXPECT_NE(o->value.get<std::string>().find("`text` of command `auto_paste`"), std::string::npos);

    // A handle written as a string is refused and not converted, although `text` is valid here.
    auto bad_target = call("auto_paste", json::parse(R"({"text":"halo","expectedTarget":"1"})"));
    sim::pump();
    EXPECT_NE(bad_target->value.get<std::string>().find("`expectedTarget`"), std::string::npos);

    // A later synchronous call may be answered first.
    auto paste = call("auto_paste", json::parse(R"({"text":"halo","expectedTarget":65552})"));
    auto dock = call("get_pill_dock_state", json::object());
    EXPECT_EQ(paste->answers, 0);
    EXPECT_EQ(dock->answers, 1);
    sim::pump();
    EXPECT_EQ(paste->answers, 1);
    // No window with handle 65552 was added, so the outcome of the paste is left open. What counts
    // is that both arguments were accepted.
    EXPECT_FALSE(is_argument_error(*paste));

    // The autostart commands wait for the system's tool off the event loop as well.
    for (const auto& [name, args] : std::vector<std::pair<const char*, const char*>>{
             {"set_autostart", R"({"enabled":true})"}, {"is_autostart_enabled", "{}"}}) {
        SCOPED_TRACE(name);
        auto o = call(name, json::parse(args));
        EXPECT_TRUE(o->handled);
        EXPECT_EQ(o->answers, 0);
        sim::pump();
        EXPECT_EQ(o->answers, 1);
        EXPECT_TRUE(o->ok) << o->value.dump();
    }
}

// ---- records written to pages ----

TEST(Records, WrittenCompactInDeclaredOrder) {
    EXPECT_EQ(to_json(ForegroundApp{"code.exe", "main.cpp \"draft\""}),
              R"({"exeName":"code.exe","title":"main.cpp \"draft\""})");
    EXPECT_EQ(to_json(ForegroundApp{}), R"({"exeName":"","title":""})");
    // Floating-point members keep a decimal part even when whole, so -3 is written as -3.0. The
    // members x, y, preset, finished, reveal are not in alphabetical order, which shows that they
    // are not sorted on the way out.
    EXPECT_EQ(to_json(DockDragPayload{12.5, -3, "left-center", true, false}),
              R"({"x":12.5,"y":-3.0,"preset":"left-center","finished":true,"reveal":false})");
    EXPECT_EQ(to_json(ShortcutEventPayload{"CommandOrControl+Shift+D", "Pressed"}),
              R"({"shortcut":"CommandOrControl+Shift+D","state":"Pressed"})");
    // The expected text is a raw string: the newline must come out as a backslash and an n, and
    // the single backslash must be doubled.
    EXPECT_EQ(to_json(ShortcutEventPayload{"a\nb\\", "Released"}), R"({"shortcut":"a\nb\\","state":"Released"})");
    // What is written reads back as the same values.
    auto back = json::parse(to_json(DockDragPayload{0.1, 1e300, "bottom-center", false, true}));
    // Compared exactly on purpose. The writer has to print enough digits for a double to be read
    // back as the same value, and 0.1 has no exact binary form.
    EXPECT_EQ(back["x"].get<double>(), 0.1);
    EXPECT_EQ(back["y"].get<double>(), 1e300);
}

}  // namespace
}  // namespace zelvon::shell

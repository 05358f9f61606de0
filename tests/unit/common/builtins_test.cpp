// The built-in operations every backend answers through platform/common, on the simulated
// desktop's seam with a backend of the test's own: what the common part answers itself,
// what it routes to the backend, the checks of the permission and the arguments, and how
// failures and unknown names come back to the page.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/common/builtins.hpp"
#include "platform/sim/sim.hpp"
#include "platform/sim/sim_app.hpp"

namespace zp = zelvon::platform;
namespace sim = zelvon::sim;
using nlohmann::json;

namespace {

// Calls built-in operations by name, as a page would, and checks both the answer and what the call
// did. Fixture starts the simulated application with two windows and a backend whose callbacks
// note what reached them. A call goes through the permission check, then the checks of its
// arguments, and is then answered by the common code, the simulated desktop or a backend callback;
// the answer comes back through a Responder. The simulator's state is shared by the whole process,
// so each Fixture resets it first, and only one should be in use at a time.
struct Answer {
    bool ok = false;
    nlohmann::ordered_json value;
};

struct Fixture {
    zp::AppDescription description;
    zp::BuiltinBackend backend;
    std::vector<std::string> permitted;  // (operation, window, origin) as the check saw them
    std::vector<std::string> routed;     // operations and targets the backend was asked for
    std::string clipboard;
    std::string opened;
    bool clipboard_fails = false;
    // The backend's answer to both is_resizable and is_maximizable; false stands for a window the
    // user may not maximise.
    bool may_maximize = true;

    // The callbacks below capture this, so a Fixture must stay where it was built: a copy's
    // callbacks would still write to the first object.
    Fixture() {
        // Clears the windows, events and exit codes an earlier test left, which the checks for
        // empty lists depend on.
        sim::reset();
        description.identifier = "ai.zelvon.desktop";
        description.product_name = "Zelvon AI";
        description.version = "1.2.3";
        // The two sizes differ so that an answer shows which window it was taken from.
        description.windows = {sim::hidden_window("main", 200, 100), sim::hidden_window("dashboard", 1120, 740)};
        // Notes the question before deciding, so refused calls are logged too. A foreign origin is
        // refused everything, and window|close is refused even to the application's own origin.
        description.permit = [this](std::string_view op, std::string_view label, std::string_view origin,
                                    std::string_view) {
            permitted.push_back(std::string(op) + " " + std::string(label) + " " + std::string(origin));
            return origin == zp::kAppOrigin && op != "window|close";
        };
        // The description has to be complete by now: its windows are the ones that later calls
        // look up by label.
        EXPECT_TRUE(zp::run_app(zp::Builder{}, description));
        // The calling window. A call without a "label" argument acts on it, so window|inner_size
        // answers 1120 by 740 unless the call names main.
        backend.label = "dashboard";
        backend.origin = std::string(zp::kAppOrigin);
        backend.framework_version = "9.8.7";
        // Gets the operation without its "window|" prefix. There are three ways out: a returned
        // value is the answer, a runtime_error fails the call with its own text, and an
        // out_of_range tells the common code that the name is unknown, which the page sees as
        // "command window|set_title not found".
        backend.window_op = [this](const std::string& op, const zp::Window& t, const json&) -> json {
            routed.push_back(op + " " + t.label);
            if (op == "title") return "title of " + t.label;
            if (op == "is_resizable" || op == "is_maximizable") return may_maximize;
            if (op == "is_focused") throw std::runtime_error("the window manager did not answer");
            throw std::out_of_range(op);
        };
        backend.webview_op = [this](const std::string& op, const zp::Window& t, const json&) -> json {
            routed.push_back(op + " " + t.label);
            if (op == "webview_position") return {{"x", 0}, {"y", 0}};
            throw std::out_of_range(op);
        };
        backend.write_clipboard = [this](const std::string& text) -> zp::Result<void> {
            // Returns before storing, so clipboard keeps the last text that was written
            // successfully.
            if (clipboard_fails) return zp::err("the clipboard could not be written: busy");
            clipboard = text;
            return {};
        };
        backend.open_url = [this](const std::string& url) -> zp::Result<void> {
            opened = url;
            return {};
        };
    }

    // Runs one call and returns its answer. The responder writes to a local variable, so the
    // operation has to answer before run_builtin_call returns; no answer or a second one fails the
    // test. Without an answer the result is a failed one with a null value, so the test can go on.
    // Passing d replaces the fixture's description for this call only.
    Answer call(const std::string& name, const json& args = json::object(), const zp::AppDescription* d = nullptr) {
        std::optional<Answer> answer;
        zp::Responder responder([&](bool ok, nlohmann::ordered_json v) {
            EXPECT_FALSE(answer) << name << " answered twice";
            answer = Answer{ok, std::move(v)};
        });
        zp::run_builtin_call(d ? d : &description, backend, name, args, responder);
        EXPECT_TRUE(answer) << name << " never answered";
        return answer.value_or(Answer{});
    }
};

struct Case {
    const char* name;
    json args;
    bool ok;
    nlohmann::ordered_json value;
};

// The cases run in order on one fixture, so the effects and the routed log of earlier rows are
// still there for later ones.
void expect_cases(Fixture& f, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const Answer a = f.call(c.name, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args.dump();
        // Members in any order: the answers' objects keep the order they were written in.
        EXPECT_EQ(json::parse(a.value.dump()), json::parse(c.value.dump())) << c.name << " " << c.args.dump();
    }
}

// The one monitor the simulator reports after a reset. Its work area is 40 shorter than its full
// height (1080 against 1040), so an answer that mixed up the two would show.
const nlohmann::ordered_json kMonitor = {
    {"position", {{"x", 0}, {"y", 0}}},
    {"size", {{"width", 1920}, {"height", 1080}}},
    {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
    {"scaleFactor", 1.0}};

}  // namespace

TEST(CommonBuiltins, AnswerFromTheDescriptionAndTheSeamOrRouteToTheBackend) {
    Fixture f;
    // The point (10, 20.5) lies on the 1920 by 1080 monitor, and shows that fractions are
    // accepted; (-10, 20) is left of its edge, which gives null and not an error.
    expect_cases(f, {
        {"app|version", json::object(), true, "1.2.3"},
        {"app|name", json::object(), true, "Zelvon AI"},
        {"app|identifier", json::object(), true, "ai.zelvon.desktop"},
        {"app|framework_version", json::object(), true, "9.8.7"},
        {"app|bundle_type", json::object(), true, nullptr},
        {"window|get_all", json::object(), true, {"main", "dashboard"}},
        {"webview|get_all", json::object(), true,
         {{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "dashboard"}, {"windowLabel", "dashboard"}}}},
        {"window|inner_size", json::object(), true, {{"width", 1120}, {"height", 740}}},
        {"window|inner_size", {{"label", "main"}}, true, {{"width", 200}, {"height", 100}}},
        {"window|is_maximized", json::object(), true, false},
        {"window|current_monitor", json::object(), true, kMonitor},
        {"window|primary_monitor", json::object(), true, kMonitor},
        {"window|available_monitors", json::object(), true, nlohmann::ordered_json::array({kMonitor})},
        {"window|monitor_from_point", {{"x", 10}, {"y", 20.5}}, true, kMonitor},
        {"window|monitor_from_point", {{"x", -10}, {"y", 20}}, true, nullptr},
        {"window|activity_name", json::object(), true, nullptr},
        {"window|title", {{"label", "main"}}, true, "title of main"},
        {"window|is_focused", json::object(), false, "the window manager did not answer"},
        {"window|set_title", json::object(), false, "command window|set_title not found"},
        {"webview|webview_position", {{"label", "main"}}, true, {{"x", 0}, {"y", 0}}},
        {"webview|webview_size", json::object(), false, "command webview|webview_size not found"},
        {"clipboard|read_text", json::object(), false, "command clipboard|read_text not found"},
        {"shell|execute", json::object(), false, "command shell|execute not found"},
    });
    // Only what the common code can't answer itself is in the log: sizes, monitors, the window
    // lists and is_maximized are missing. set_title and webview_size are here although they
    // failed, because the backend must be asked before a name in its groups can be called unknown.
    // clipboard|read_text and shell|execute were refused without asking it.
    EXPECT_EQ(f.routed, (std::vector<std::string>{"title main", "is_focused dashboard", "set_title dashboard",
                                                  "webview_position main", "webview_size dashboard"}));
    // A window that closed is no longer listed.
    sim::remove_window("main");
    EXPECT_EQ(f.call("window|get_all").value, nlohmann::ordered_json::array({"dashboard"}));
}

TEST(CommonBuiltins, WrongArgumentsAreNamed) {
    Fixture f;
    const std::string event_names = "expected an event name of letters, digits, '-', '/', ':' and '_'";
    // Builds the exact text the page gets: the argument's key, the full command name and what was
    // expected.
    auto invalid = [](const char* key, const char* name, const std::string& what) {
        return "invalid args `" + std::string(key) + "` for command `" + name + "`: " + what;
    };
    // A missing argument and one of the wrong type get the same text, and nothing is converted:
    // the string "10" is no number. The window is looked up before the backend is asked, so
    // webview_size, which this backend doesn't know, still reports the missing window. Removing
    // listener 1 succeeds although no call here handed out that id. The exit code 4294967296 is
    // 2^32, which would turn into 0 if it were cut to 32 bits, so it has to be refused.
    expect_cases(f, {
        {"window|title", {{"label", 5}}, false, invalid("label", "window|title", "expected a window label")},
        {"window|title", {{"label", "settings"}}, false, "window not found: settings"},
        {"webview|webview_size", {{"label", "settings"}}, false, "window not found: settings"},
        {"window|monitor_from_point", {{"x", "10"}, {"y", 20}}, false,
         invalid("x", "window|monitor_from_point", "expected a number")},
        {"window|monitor_from_point", {{"x", 10}}, false, invalid("y", "window|monitor_from_point", "expected a number")},
        {"clipboard|write_text", json::object(), false, invalid("text", "clipboard|write_text", "expected a text")},
        {"clipboard|write_text", {{"text", 5}}, false, invalid("text", "clipboard|write_text", "expected a text")},
        {"opener|open_url", json::object(), false, invalid("url", "opener|open_url", "expected a URL")},
        {"event|listen", json::object(), false, invalid("event", "event|listen", event_names)},
        {"event|listen", {{"event", "bad event!"}}, false, invalid("event", "event|listen", event_names)},
        {"event|listen", {{"event", ""}}, false, invalid("event", "event|listen", event_names)},
        {"event|unlisten", {{"event", "zelvon://shortcut"}, {"eventId", "1"}}, false,
         invalid("eventId", "event|unlisten", "expected a listener id")},
        {"event|unlisten", {{"event", "zelvon://shortcut"}, {"eventId", 1}}, true, nullptr},
        {"event|emit", {{"event", "zelvon.ping"}}, false, invalid("event", "event|emit", event_names)},
        {"event|emit_to", {{"target", 5}, {"event", "zelvon://ping"}}, false,
         invalid("target", "event|emit_to", "expected a window label")},
        {"process|exit", {{"code", "1"}}, false, invalid("code", "process|exit", "expected an exit code")},
        {"process|exit", {{"code", 4294967296LL}}, false, invalid("code", "process|exit", "expected an exit code")},
    });
    // A refused call must have no effect: nothing copied, opened, emitted or exited.
    EXPECT_EQ(f.clipboard, "");
    EXPECT_EQ(f.opened, "");
    EXPECT_TRUE(sim::events().empty());
    EXPECT_TRUE(sim::exit_codes().empty());
}

TEST(CommonBuiltins, ThePermissionCheckComesFirst) {
    Fixture f;
    f.backend.origin = "https://elsewhere.invalid";
    for (const char* name : {"app|version", "clipboard|write_text", "window|minimize", "event|emit", "process|exit"}) {
        // The text and the event name are valid, so the permission is what stops these calls, and
        // the answer has to say so.
        const Answer a = f.call(name, {{"text", "x"}, {"event", "zelvon://ping"}});
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.value, std::string(name) + " not allowed for window \"dashboard\"");
    }
    EXPECT_EQ(f.permitted.front(), "app|version dashboard https://elsewhere.invalid");
    f.backend.origin = std::string(zp::kAppOrigin);
    // The origin is the application's again, so this refusal comes from the operation's name
    // alone.
    EXPECT_FALSE(f.call("window|close").ok);
    // A description without a permission check refuses even a harmless question such as
    // app|version; it does not let everything through.
    const zp::AppDescription no_permissions;
    EXPECT_EQ(f.call("app|version", json::object(), &no_permissions).value,
              "app|version not allowed for window \"dashboard\"");
    // No refused call got as far as the backend or the simulator.
    EXPECT_TRUE(f.routed.empty());
    EXPECT_EQ(f.clipboard, "");
    EXPECT_TRUE(sim::events().empty());
    EXPECT_TRUE(sim::exit_codes().empty());
    EXPECT_FALSE(sim::window("dashboard")->minimized);
}

TEST(CommonBuiltins, ClipboardUrlEventsAndWindowControlsReachTheirPlaceAndFailuresThePage) {
    Fixture f;
    EXPECT_TRUE(f.call("clipboard|write_text", {{"text", "halo dunia"}}).ok);
    EXPECT_EQ(f.clipboard, "halo dunia");
    f.clipboard_fails = true;
    // The backend's own error text has to reach the page unchanged.
    const Answer failed = f.call("clipboard|write_text", {{"text", "lagi"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "the clipboard could not be written: busy");
    EXPECT_TRUE(f.call("opener|open_url", {{"url", "https://zelvon.example/help"}}).ok);
    EXPECT_EQ(f.opened, "https://zelvon.example/help");

    EXPECT_TRUE(f.call("event|emit", {{"event", "zelvon://ping"}, {"payload", {{"n", 1}}}}).ok);
    EXPECT_TRUE(f.call("event|emit_to", {{"target", "main"}, {"event", "app/ping_2"}}).ok);
    // The payload travels as JSON text: {"n":1} for the first event and "null" for the second,
    // which had none. An event sent to everyone has the target "*".
    const auto events = sim::events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, "*");
    EXPECT_EQ(events[0].payload, R"({"n":1})");
    EXPECT_EQ(events[1].target, "main");
    EXPECT_EQ(events[1].name, "app/ping_2");
    EXPECT_EQ(events[1].payload, "null");
    // The simulator refuses the emit itself, after the permission and the arguments have passed,
    // and its text becomes the answer.
    sim::fail("emit_all", "the application is not running", 1);
    EXPECT_EQ(f.call("event|emit", {{"event", "zelvon://ping"}}).value, "the application is not running");

    EXPECT_TRUE(f.call("window|minimize", {{"label", "main"}}).ok);
    EXPECT_TRUE(sim::window("main")->minimized);
    // Without a label this acts on dashboard, while the minimize above named main. The first
    // toggle maximises; the second finds the window maximised and so takes the unmaximize path,
    // which is made to fail.
    EXPECT_TRUE(f.call("window|toggle_maximize").ok);
    EXPECT_TRUE(sim::window("dashboard")->maximized);
    sim::fail("unmaximize", "the window manager refused", 1);
    EXPECT_EQ(f.call("window|toggle_maximize").value, "the window manager refused");
    // The simulator only records the code, so the test process goes on.
    EXPECT_TRUE(f.call("process|exit", {{"code", 3}}).ok);
    EXPECT_EQ(sim::exit_codes(), std::vector<int>{3});
}

TEST(CommonBuiltins, DragRegionsToggleOnlyWindowsTheUserMayMaximise) {
    Fixture f;
    // The call still succeeds when the user may not maximise the window: it does nothing, and the
    // page gets no error.
    f.may_maximize = false;
    EXPECT_TRUE(f.call("window|internal_toggle_maximize").ok);
    EXPECT_FALSE(sim::window("dashboard")->maximized);
    f.may_maximize = true;
    EXPECT_TRUE(f.call("window|internal_toggle_maximize").ok);
    EXPECT_TRUE(sim::window("dashboard")->maximized);
    // The same call undoes the last one, so the state must go from false to true and back.
    EXPECT_TRUE(f.call("window|internal_toggle_maximize").ok);
    EXPECT_FALSE(sim::window("dashboard")->maximized);
}

TEST(CommonBuiltins, ListenerIdsAreFresh) {
    Fixture f;
    // Both operations hand out listener ids, and an id from one must not equal an id from the
    // other, or removing one listener could hit the wrong one.
    const Answer a = f.call("event|listen", {{"event", "zelvon://shortcut"}}), b = f.call("app|register_listener");
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_NE(a.value, b.value);
}

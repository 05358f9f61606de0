/*
 * Tests the operations the simulated platform offers to pages, such as window queries, clipboard,
 * events and links, together with the permission check in front of them. start() runs the
 * application with three windows, the embedded pages and the default capability; a test then calls
 * sim::invoke as a page would and checks both the answer and the traces left in the simulator.
 * Names with a "|" in them are built-in operations that must pass the permit, while the shell's
 * own commands go straight to the handler. The permit depends on the window's label, the origin of
 * its page, the operation and, for links, the address.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_builtins.hpp"
#include "shell/context/assets.hpp"
#include "shell/context/capability.hpp"

namespace zelvon {
namespace {

using nlohmann::json;

platform::WindowSpec spec(std::string label, double w, double h) {
    auto s = sim::hidden_window(std::move(label), w, h);
    // Built from s.label because the parameter has been moved from by now. The title contains the
    // label so that an answer shows which window was asked.
    s.title = "Title of " + s.label;
    return s;
}

// The application started with the default capability and a handler that answers
// every shell command name it is given.
void start(bool with_permissions = true, decltype(platform::AppDescription::permit) permit = {}) {
    // Every start begins from an empty simulator, so tests need no fixture.
    sim::reset();
    platform::Builder b;
    // It accepts every name, so a built-in that wrongly came here would answer "handled ..." and
    // not its real value.
    b.command_handler([](platform::CommandCall call) {
        call.responder.resolve(json("handled " + call.name));
        return true;
    });
    platform::AppDescription d;
    d.identifier = "example.zelvon.desktop";
    d.product_name = "Zelvon AI";
    d.version = "0.1.8";
    d.windows = {spec("main", 200, 100), spec("dashboard", 1120, 740), spec("scratchpad", 560, 720)};
    // The second argument is the content policy that comes back as the header of each served page.
    d.serve = shell::context::asset_server(shell::context::embedded_assets(), "script-src 'self'");
    // With false the permit stays unset, which a test below uses to show that the default is to
    // refuse.
    if (with_permissions) d.permit = shell::context::make_permit(shell::context::resolve_permissions(shell::context::default_capability()));
    // A permit passed in replaces the one from the capability, even when with_permissions is true.
    if (permit) d.permit = std::move(permit);
    ASSERT_TRUE(platform::run_app(std::move(b), std::move(d)));
}

TEST(SimBuiltins, GrantedOperationsAnswer) {
    start();
    struct Case {
        std::string window, op;
        json args, expected;
    };
    // The operation acts on the calling window unless a "label" argument names another. In the
    // expected column, lists of name and value pairs become JSON objects, while the plain list of
    // labels for window|get_all becomes an array.
    const std::vector<Case> cases = {
        {"main", "app|version", json::object(), "0.1.8"},
        {"dashboard", "app|name", json::object(), "Zelvon AI"},
        {"scratchpad", "window|scale_factor", json::object(), 1.0},
        {"dashboard", "window|inner_size", json::object(), {{"width", 1120}, {"height", 740}}},
        {"dashboard", "window|is_maximized", json::object(), false},
        {"dashboard", "window|is_visible", json::object(), false},
        {"main", "window|title", json::object(), "Title of main"},
        {"main", "window|title", {{"label", "scratchpad"}}, "Title of scratchpad"},
        {"main", "window|is_closable", json::object(), true},
        {"dashboard", "window|outer_size", json::object(), {{"width", 1120}, {"height", 740}}},
        {"dashboard", "window|inner_position", json::object(), {{"x", 0}, {"y", 0}}},
        {"dashboard", "window|theme", json::object(), "light"},
        {"main", "webview|webview_position", json::object(), {{"x", 0}, {"y", 0}}},
        {"main", "webview|webview_size", {{"label", "scratchpad"}}, {{"width", 560}, {"height", 720}}},
        {"scratchpad", "webview|internal_toggle_devtools", json::object(), nullptr},
        {"main", "window|get_all", json::object(), {"main", "dashboard", "scratchpad"}},
        {"main", "webview|webview_size", json::object(), {{"width", 200}, {"height", 100}}},
    };
    // answered is checked along with ok, since a call that got no answer at all must not pass.
    for (const Case& c : cases) {
        const auto a = sim::invoke(c.window, c.op, c.args);
        EXPECT_TRUE(a.answered && a.ok) << c.op << ": " << a.value.dump();
        EXPECT_EQ(a.value, c.expected) << c.op;
    }
    // Kept out of the table because only some of the fields are compared.
    const auto monitor = sim::invoke("main", "window|current_monitor", json::object());
    ASSERT_TRUE(monitor.ok);
    EXPECT_EQ(monitor.value["scaleFactor"], 1.0);
    EXPECT_EQ(monitor.value["size"], (json{{"width", 1920}, {"height", 1080}}));
    const auto views = sim::invoke("dashboard", "webview|get_all", json::object());
    EXPECT_EQ(views.value.size(), 3u);
    // The toggle answers null like any operation without a result, so the call log has to show
    // that it reached the scratchpad.
    const auto log = sim::calls();
    EXPECT_NE(std::find(log.begin(), log.end(), "toggle_devtools scratchpad"), log.end());
}

TEST(SimBuiltins, RefusedOperationsLeaveTheWindowAlone) {
    start();
    // Refusal means an answer with an error, not silence, so a page waiting for the result is not
    // left hanging.
    for (const char* op : {"window|start_dragging", "window|minimize", "window|toggle_maximize", "window|show",
                           "window|hide", "window|set_position", "window|close", "clipboard|read_text",
                           "process|exit", "global_shortcut|register"}) {
        // Cleared in each round so that a logged call can be pinned on the operation just tried.
        sim::clear_calls();
        const auto a = sim::invoke("dashboard", op, json::object());
        EXPECT_TRUE(a.answered && !a.ok) << op;
        EXPECT_TRUE(sim::calls().empty()) << op;
    }
    const sim::SimWindow* w = sim::window("dashboard");
    EXPECT_FALSE(w->visible || w->minimized || w->maximized);
    EXPECT_TRUE(sim::exit_codes().empty());
}

TEST(SimBuiltins, ClipboardAndRestart) {
    start();
    EXPECT_TRUE(sim::invoke("main", "clipboard|write_text", {{"text", "halo dunia"}}).ok);
    EXPECT_EQ(sim::clipboard_text(), "halo dunia");
    // Text that is not a string is refused before anything is written, so the earlier text stays.
    const auto bad = sim::invoke("main", "clipboard|write_text", {{"text", 5}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(sim::clipboard_text(), "halo dunia");

    EXPECT_EQ(sim::restarts(), 0);
    // Restarting is granted, although process|exit is among the refused operations above.
    EXPECT_TRUE(sim::invoke("dashboard", "process|restart", json::object()).ok);
    EXPECT_EQ(sim::restarts(), 1);
}

TEST(SimBuiltins, PageEventsReachTheDesktopAndBadNamesAreRefused) {
    start();
    const auto id = sim::invoke("main", "event|listen", {{"event", "zelvon://shortcut"}, {"target", {{"kind", "Any"}}}});
    const auto second = sim::invoke("main", "event|listen", {{"event", "zelvon://recording-state"}});
    ASSERT_TRUE(id.ok && second.ok);
    // Each registration gets its own id, which the page must give back to end it.
    EXPECT_NE(id.value, second.value);
    EXPECT_TRUE(sim::invoke("main", "event|unlisten", {{"event", "zelvon://shortcut"}, {"eventId", id.value}}).ok);
    EXPECT_TRUE(sim::invoke("dashboard", "event|emit_to", {{"target", "main"}, {"event", "zelvon://ping"}}).ok);
    const auto events = sim::events();
    // Listening and unlistening leave no event behind; only the emit is in the log.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().target, "main");
    EXPECT_EQ(events.front().name, "zelvon://ping");
    // The blank and the exclamation mark both fall outside the permitted characters.
    const auto bad = sim::invoke("main", "event|listen", {{"event", "bad event!"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value, "invalid args `event` for command `event|listen`: expected an event name of letters, "
                         "digits, '-', '/', ':' and '_'");
}

TEST(SimBuiltins, ToggleMaximizeOfDragRegions) {
    start();
    // This is the operation behind drag regions, granted although window|toggle_maximize is
    // refused. Two calls in a row return to the first state.
    EXPECT_TRUE(sim::invoke("dashboard", "window|internal_toggle_maximize", json::object()).ok);
    EXPECT_TRUE(sim::window("dashboard")->maximized);
    EXPECT_TRUE(sim::invoke("dashboard", "window|internal_toggle_maximize", json::object()).ok);
    EXPECT_FALSE(sim::window("dashboard")->maximized);
    // The pill cannot be resized, so its drag regions do not maximise it.
    sim::window("main")->resizable = false;
    // The call still succeeds; it simply changes nothing.
    EXPECT_TRUE(sim::invoke("main", "window|internal_toggle_maximize", json::object()).ok);
    EXPECT_FALSE(sim::window("main")->maximized);
}

TEST(SimBuiltins, OriginWindowAndUrlScopeDecide) {
    start();
    EXPECT_TRUE(sim::invoke("main", "opener|open_url", {{"url", "https://zelvon.example/help"}}).ok);
    EXPECT_FALSE(sim::invoke("main", "opener|open_url", {{"url", "https://evil.example/"}}).ok);
    // Without an address there is nothing to match against the scope, so the call is refused.
    EXPECT_FALSE(sim::invoke("main", "opener|open_url", json::object()).ok);
    EXPECT_EQ(sim::opened_urls(), std::vector<std::string>{"https://zelvon.example/help"});

    // Permissions belong to window labels: the same operation is granted to main but not to a
    // window added under a label the capability does not cover.
    sim::add_window(spec("settings", 300, 300));
    EXPECT_FALSE(sim::invoke("settings", "app|version", json::object()).ok);

    // The label is still "main", but a page from a foreign origin loses what that label was
    // granted.
    sim::set_page_origin("main", "https://evil.example");
    EXPECT_FALSE(sim::invoke("main", "app|version", json::object()).ok);
    EXPECT_FALSE(sim::invoke("main", "clipboard|write_text", {{"text", "x"}}).ok);
    EXPECT_EQ(sim::clipboard_text(), std::nullopt);
    // The shell's own commands are never checked.
    const auto command = sim::invoke("main", "open_dashboard", json::object());
    EXPECT_TRUE(command.ok);
    EXPECT_EQ(command.value, "handled open_dashboard");
    EXPECT_TRUE(sim::invoke("settings", "open_dashboard", json::object()).ok);
}

// A clicked link that leaves the pages goes through the URL opener and its allow-list,
// whatever kind of address it is: only the product's own site is admitted.
TEST(SimBuiltins, ClickedLinksOpenOnlyWhatTheAllowListAdmits) {
    start();
    struct Case {
        const char* window;
        const char* uri;
        bool opened;
        bool logged;  // a refusal says so on stderr
    };
    // The scheme and the whole host must match: http is refused, and so is a host that merely
    // begins with the product's name. The bare address without a path is admitted.
    const Case cases[] = {
        {"dashboard", "https://zelvon.example/privacy", true, false},
        {"scratchpad", "https://zelvon.example", true, false},
        {"scratchpad", "https://elsewhere.example/note", false, true},
        {"scratchpad", "http://zelvon.example/privacy", false, true},
        {"scratchpad", "https://zelvon.example.evil.example/", false, true},
        {"main", "mailto:someone@zelvon.example", false, true},
        {"main", "tel:+6221000000", false, true},
        {"dashboard", "javascript:alert(1)", false, false},  // never handed over
        {"dashboard", "file:///C:/Windows/notepad.exe", false, false},
    };
    for (const auto& c : cases) {
        // Both lists grow over the whole loop, so each row compares their sizes with those taken
        // just before its click.
        const auto opened_before = sim::opened_urls().size();
        const auto lines_before = sim::stderr_lines().size();
        sim::click_link(c.window, c.uri);
        const auto opened = sim::opened_urls();
        EXPECT_EQ(opened.size() > opened_before, c.opened) << c.uri;
        if (c.opened) {
            EXPECT_EQ(opened.back(), c.uri);
        }
        const auto lines = sim::stderr_lines();
        // An ASSERT, because lines.back() below needs a list that is not empty.
        ASSERT_EQ(lines.size() > lines_before, c.logged) << c.uri;
        if (c.logged) {
            EXPECT_TRUE(lines.back().starts_with("A link was not opened: ")) << lines.back();
        }
    }
    // A page that is not the application's own opens nothing.
    sim::set_page_origin("dashboard", "https://evil.example");
    sim::click_link("dashboard", "https://zelvon.example/privacy");
    // Still the two links admitted in the loop; the same address that opened from the dashboard
    // before is now ignored.
    EXPECT_EQ(sim::opened_urls().size(), 2u);
}

TEST(SimBuiltins, WebViewsLoadTheEmbeddedPage) {
    start();
    const auto page = sim::request_asset("index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    // The asset is found with or without the leading slash.
    EXPECT_EQ(page.body, shell::context::asset_get(shell::context::embedded_assets(), "/index.html"));
    ASSERT_EQ(page.headers.size(), 1u);
    EXPECT_EQ(page.headers.front().first, "Content-Security-Policy");
    // An unknown path is answered with the index page, not with an error.
    EXPECT_EQ(sim::request_asset("/assets/not-a-file.js").body, page.body);
}

TEST(SimBuiltins, ShellCommandsNeverReachThePermissionCheck) {
    // Declared before start() because the permit keeps a reference to it and writes to it during
    // the calls below.
    std::vector<std::string> checked;
    start(true, [&checked](std::string_view op, std::string_view, std::string_view, std::string_view) {
        // Copies the name into a string, since a view is valid only as long as the text it points
        // to.
        checked.emplace_back(op);
        return false;
    });
    sim::add_window(spec("settings", 300, 300));
    for (const char* label : {"main", "dashboard", "scratchpad", "settings"}) {
        for (const char* command : {"open_dashboard", "auto_paste", "show_system_notification"}) {
            const auto a = sim::invoke(label, command, json::object());
            EXPECT_TRUE(a.ok) << command << " from " << label;
        }
    }
    EXPECT_TRUE(checked.empty());
    // The counter-check: a built-in does reach the recorder and is refused by it, so the empty
    // list above was not due to a permit that was never installed.
    EXPECT_FALSE(sim::invoke("main", "app|version", json::object()).ok);
    EXPECT_EQ(checked, std::vector<std::string>{"app|version"});
}

TEST(SimBuiltins, NothingIsGrantedWithoutAPermissionTable) {
    start(false);
    const auto a = sim::invoke("main", "app|version", json::object());
    // A missing permit refuses the call, and the page is still told so.
    EXPECT_TRUE(a.answered);
    EXPECT_FALSE(a.ok);
}

}  // namespace
}  // namespace zelvon

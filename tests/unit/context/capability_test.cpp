/*
 * Checks how a capability is turned into a permission table and how that table answers permission
 * questions. A Capability goes through resolve_permissions to become allowed and denied entries
 * keyed by operation, plus URL scopes; check_permission then decides from operation, window label,
 * page origin and URL. The first two tests share one resolved default table. Tests that need other
 * rules resolve their own capability or change a copy, so no test sees another's edits. Glob
 * matching, which serves for label and address patterns, is tested on its own at the end.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "shell/context/capability.hpp"
#include "zelvon/platform/app.hpp"

namespace zelvon {
namespace {

using shell::context::check_permission;

// The default capability is resolved on the first call and the same table is handed out
// afterwards. It is returned as const because the tests share it; a test that wants to edit it
// must take a copy.
const shell::context::PermissionTable& table() {
    static const shell::context::PermissionTable t = shell::context::resolve_permissions(shell::context::default_capability());
    return t;
}

TEST(Capability, DefaultResolvesToOneLocalEntryPerOperation) {
    const auto& t = table();
    // The total agrees with the counts per facility below: 8+4+5+22+8+1+12+4+28+1+1+1+4 = 99.
    // Granting or dropping an operation means changing both.
    EXPECT_EQ(t.allowed.size(), 99u);
    EXPECT_TRUE(t.denied.empty());
    EXPECT_TRUE(t.global_scopes.empty());
    EXPECT_FALSE(t.app_manifest);
    for (const auto& [op, entries] : t.allowed) {
        SCOPED_TRACE(op);
        // This must stop the test on failure, because front() on an empty list is undefined.
        ASSERT_EQ(entries.size(), 1u);
        const auto& e = entries.front();
        // The comparison is sensitive to order, so the window labels have to come out in exactly
        // this sequence.
        EXPECT_EQ(e.windows, (std::vector<std::string>{"dashboard", "main", "scratchpad"}));
        EXPECT_TRUE(e.webviews.empty());
        EXPECT_EQ(e.origin, shell::context::OriginKind::Local);
        // An entry carries a scope id just when its operation is opener|open_url; the other
        // entries must have none.
        EXPECT_EQ(e.scope.has_value(), op == "opener|open_url");
    }
    std::map<std::string, int> by_facility;
    // The facility is the text before the bar, so "window|scale_factor" counts under "window".
    for (const auto& [op, entries] : t.allowed) ++by_facility[op.substr(0, op.find('|'))];
    EXPECT_EQ(by_facility, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                       {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4},
                                                       {"window", 28}, {"clipboard", 1}, {"opener", 1},
                                                       {"process", 1}, {"updater", 4}}));
    // One scope set exists, stored under id 1. The grant for opener|open_url refers to it by that
    // id, so the key here and the entry's scope must stay equal.
    ASSERT_EQ(t.command_scopes.size(), 1u);
    EXPECT_EQ(t.command_scopes.begin()->first, 1u);
    EXPECT_EQ(t.allowed.at("opener|open_url").front().scope, 1u);
    EXPECT_TRUE(t.command_scopes.at(1).deny.empty());
}

// Each row is one question to the default table with its expected answer. A grant needs the
// operation, the window label and the origin to fit together, and opener|open_url also needs an
// address its scope allows.
TEST(Capability, CheckGrantsAndRefuses) {
    const std::string local(platform::kAppOrigin);
    // The url stays empty for operations that take no address; for opener|open_url an empty one is
    // itself a refused case.
    struct Case {
        std::string op, label, origin, url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        // granted, from every window
        {"app|version", "main", local, "", true},
        {"app|name", "dashboard", local, "", true},
        {"event|listen", "scratchpad", local, "", true},
        {"event|unlisten", "main", local, "", true},
        {"window|scale_factor", "dashboard", local, "", true},
        {"window|inner_size", "scratchpad", local, "", true},
        {"window|outer_position", "main", local, "", true},
        {"window|is_maximized", "dashboard", local, "", true},
        {"window|internal_toggle_maximize", "dashboard", local, "", true},
        {"webview|get_all", "main", local, "", true},
        {"clipboard|write_text", "main", local, "", true},
        {"process|restart", "dashboard", local, "", true},
        {"updater|check", "dashboard", local, "", true},
        {"updater|download_and_install", "scratchpad", local, "", true},
        // refused: not granted
        {"window|start_dragging", "main", local, "", false},
        {"window|minimize", "dashboard", local, "", false},
        {"window|toggle_maximize", "dashboard", local, "", false},
        {"window|show", "main", local, "", false},
        {"window|hide", "main", local, "", false},
        {"window|set_position", "main", local, "", false},
        {"window|close", "scratchpad", local, "", false},
        {"webview|create_webview_window", "main", local, "", false},
        {"clipboard|read_text", "main", local, "", false},
        {"process|exit", "main", local, "", false},
        {"global_shortcut|register", "main", local, "", false},
        {"opener|reveal_item_in_dir", "main", local, "", false},
        {"open_dashboard", "main", local, "", false},  // shell commands are not built-in operations
        {"", "main", local, "", false},
        // wrong window
        {"app|version", "settings", local, "", false},
        {"app|version", "Main", local, "", false},
        {"app|version", "", local, "", false},
        // remote origin
        {"app|version", "main", "https://zelvon.example", "", false},
        {"clipboard|write_text", "main", "zelvon://localhost.evil.example", "", false},
        {"app|version", "main", "", "", false},
        // URL scope: the product's own https site only
        {"opener|open_url", "main", local, "https://zelvon.example", true},
        {"opener|open_url", "dashboard", local, "https://zelvon.example/help/start?x=1", true},
        {"opener|open_url", "main", local, "https://zelvon.example.evil.example/", false},
        {"opener|open_url", "main", local, "https://zelvon.example@evil.example/", false},
        {"opener|open_url", "main", local, "http://zelvon.example/", false},
        {"opener|open_url", "main", local, "https://evil.example/?https://zelvon.example/", false},
        {"opener|open_url", "main", local, "file:///etc/passwd", false},
        {"opener|open_url", "main", local, "", false},
        {"opener|open_url", "main", "https://evil.example", "https://zelvon.example/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_permission(table(), c.op, c.label, c.origin, c.url), c.allowed)
            << c.op << " from \"" << c.label << "\" at \"" << c.origin << "\" url \"" << c.url << "\"";
    }
    // make_permit wraps the table in a callable that takes the same four arguments without the
    // table. One granted and one refused operation show that it passes the answer through both
    // ways.
    const auto permit = shell::context::make_permit(table());
    EXPECT_TRUE(permit("app|version", "main", platform::kAppOrigin, ""));
    EXPECT_FALSE(permit("window|close", "main", platform::kAppOrigin, ""));
}

// Builds small capabilities by hand to try what the default one does not use: label patterns, deny
// entries, remote origins and web-view labels.
TEST(Capability, DenyEntriesAndPatternsApply) {
    shell::context::Capability cap{"test", {"dash*"}, {}, shell::context::OriginKind::Local, {{"app/default", {}}}};
    auto t = shell::context::resolve_permissions(cap);
    EXPECT_TRUE(check_permission(t, "app|version", "dashboard", platform::kAppOrigin, ""));
    EXPECT_FALSE(check_permission(t, "app|version", "main", platform::kAppOrigin, ""));
    // The deny entry covers all windows through "*". The allowed entry for app|version is still in
    // the table, so the refusal that follows shows that a deny wins over an allow.
    t.denied["app|version"].push_back(shell::context::GrantEntry{{"*"}, {}, shell::context::OriginKind::Local, {}, {}});
    EXPECT_FALSE(check_permission(t, "app|version", "dashboard", platform::kAppOrigin, ""));
    // Denials are kept per operation, so app|name is untouched by the entry for app|version.
    EXPECT_TRUE(check_permission(t, "app|name", "dashboard", platform::kAppOrigin, ""));

    // Resolving the capability again gives a new table, so the deny entry added to the earlier one
    // does not carry over.
    cap.origin = shell::context::OriginKind::Remote;
    auto remote = shell::context::resolve_permissions(cap);
    remote.allowed["app|name"].front().remote_url = "https://*.zelvon.example";
    EXPECT_TRUE(check_permission(remote, "app|name", "dashboard", "https://docs.zelvon.example", ""));
    EXPECT_FALSE(check_permission(remote, "app|name", "dashboard", platform::kAppOrigin, ""));

    // A grant by web-view label alone holds for the web view of that label.
    shell::context::Capability by_view{"views", {}, {"scratch*"}, shell::context::OriginKind::Local, {{"app/default", {}}}};
    const auto views = shell::context::resolve_permissions(by_view);
    EXPECT_TRUE(check_permission(views, "app|version", "scratchpad", platform::kAppOrigin, ""));
    // The window list is empty here and "main" is refused, so an empty list must not be read as
    // matching all windows.
    EXPECT_FALSE(check_permission(views, "app|version", "main", platform::kAppOrigin, ""));
    // The label fits, but the grant is for local pages, so a foreign origin is still turned away.
    EXPECT_FALSE(check_permission(views, "app|version", "scratchpad", "https://scratchpad.example", ""));

    // An unknown permission name makes resolving throw instead of being skipped, so a misspelt
    // grant cannot go unnoticed.
    EXPECT_THROW(shell::context::resolve_permissions({"x", {"main"}, {}, shell::context::OriginKind::Local, {{"nope/default", {}}}}),
                 std::invalid_argument);
}

// Works on a copy of the shared table and edits its scope lists step by step; each check builds on
// the edits made before it.
TEST(Capability, UrlScopeDenyListsWinOverAllowLists) {
    auto t = table();
    const std::string local(platform::kAppOrigin);
    // The address has to be allowed first, otherwise the refusal after the next step would not
    // prove that the deny entry caused it.
    ASSERT_TRUE(check_permission(t, "opener|open_url", "main", local, "https://zelvon.example/private/x"));
    t.command_scopes.at(1).deny.push_back(nlohmann::json{{"url", "https://zelvon.example/private/*"}});
    EXPECT_FALSE(check_permission(t, "opener|open_url", "main", local, "https://zelvon.example/private/x"));
    EXPECT_TRUE(check_permission(t, "opener|open_url", "main", local, "https://zelvon.example/public"));

    // The facility's global scope adds to the grant's lists, on both sides.
    t.global_scopes["opener"].allow.push_back(nlohmann::json{{"url", "https://docs.example/*"}});
    EXPECT_TRUE(check_permission(t, "opener|open_url", "main", local, "https://docs.example/a"));
    t.global_scopes["opener"].deny.push_back(nlohmann::json{{"url", "https://zelvon.example/public"}});
    // This address was allowed a moment ago by the grant's own list. A deny in the global scope
    // overrides that, so the lists are combined before deciding.
    EXPECT_FALSE(check_permission(t, "opener|open_url", "main", local, "https://zelvon.example/public"));
    // Values that are not a map with a "url" text admit nothing.
    t.command_scopes.at(1).allow = {nlohmann::json("https://other.example/"), nlohmann::json{{"url", 3}}};
    // The address equals the bare string in the list, yet that string is no map with a "url", so
    // it does not count as a pattern.
    EXPECT_FALSE(check_permission(t, "opener|open_url", "main", local, "https://other.example/"));
}

TEST(Capability, GlobMatching) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"main", "main", true},       {"main", "mainx", false},  {"*", "", true},
        {"dash*", "dashboard", true}, {"*board", "dashboard", true}, {"d*b*d", "dashboard", true},
        {"a*c", "ab", false},         {"https://x/*", "https://x/a/b", true}, {"https://x/*", "https://x", false},
        {"**", "anything", true},     {"a*a", "aaa", true},      {"", "", true}, {"", "a", false},
    };
    for (const auto& [pattern, text, match] : cases)
        EXPECT_EQ(shell::context::glob_match(pattern, text), match) << pattern << " ~ " << text;
}

}  // namespace
}  // namespace zelvon

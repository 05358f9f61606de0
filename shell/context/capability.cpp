/*
 * Answers whether a page may run a built-in operation. The declared capability names permission
 * sets; resolve_permissions flattens them into a table keyed by operation name, and make_permit
 * wraps that table in a callable that runs check_permission for each request. An operation absent
 * from the table is refused, so access exists only where a grant created an entry. Denials are
 * tested before grants, and a grant that carries a scope must also match the URL.
 */
#include "shell/context/capability.hpp"

#include <algorithm>
#include <stdexcept>

#include "zelvon/platform/app.hpp"

namespace zelvon::shell::context {
namespace {

// The product's own site: the only place the URL opener may go. No feature opens
// URLs, so the list grants no more than that.
constexpr std::string_view kProductSite = "https://zelvon.example";

struct PermissionSet {
    std::string_view id;
    std::vector<std::string_view> operations;
    std::vector<std::string_view> includes;
};

// The facilities' permission sets, as far as the capability refers to them.
const std::vector<PermissionSet>& permission_sets() {
    static const std::vector<PermissionSet> sets = {
        {"app/default",
         {"app|version", "app|name", "app|framework_version", "app|identifier", "app|bundle_type",
          "app|register_listener", "app|remove_listener", "app|supports_multiple_windows"},
         {}},
        {"event/default", {"event|listen", "event|unlisten", "event|emit", "event|emit_to"}, {}},
        {"image/default", {"image|new", "image|from_bytes", "image|from_path", "image|rgba", "image|size"}, {}},
        {"menu/default",
         {"menu|new", "menu|append", "menu|prepend", "menu|insert", "menu|remove", "menu|remove_at",
          "menu|items", "menu|get", "menu|popup", "menu|create_default", "menu|set_as_app_menu",
          "menu|set_as_window_menu", "menu|text", "menu|set_text", "menu|is_enabled", "menu|set_enabled",
          "menu|set_accelerator", "menu|set_as_macos_windows_menu", "menu|set_as_macos_help_menu",
          "menu|is_checked", "menu|set_checked", "menu|set_icon"},
         {}},
        {"path/default",
         {"path|resolve_directory", "path|resolve", "path|normalize", "path|join", "path|dirname",
          "path|extname", "path|basename", "path|is_absolute"},
         {}},
        {"resources/default", {"resources|close"}, {}},
        {"tray/default",
         {"tray|new", "tray|get_by_id", "tray|remove_by_id", "tray|set_icon", "tray|set_menu",
          "tray|set_tooltip", "tray|set_title", "tray|set_visible", "tray|set_temp_dir_path",
          "tray|set_icon_as_template", "tray|set_icon_with_as_template", "tray|set_show_menu_on_left_click"},
         {}},
        {"webview/default",
         {"webview|get_all", "webview|webview_position", "webview|webview_size",
          "webview|internal_toggle_devtools"},
         {}},
        {"window/default",
         {"window|get_all", "window|scale_factor", "window|inner_position", "window|outer_position",
          "window|inner_size", "window|outer_size", "window|is_fullscreen", "window|is_minimized",
          "window|is_maximized", "window|is_focused", "window|is_decorated", "window|is_resizable",
          "window|is_maximizable", "window|is_minimizable", "window|is_closable", "window|is_visible",
          "window|is_enabled", "window|title", "window|current_monitor", "window|primary_monitor",
          "window|monitor_from_point", "window|available_monitors", "window|cursor_position", "window|theme",
          "window|is_always_on_top", "window|activity_name", "window|scene_identifier",
          "window|internal_toggle_maximize"},
         {}},
        {"core/default",
         {},
         {"app/default", "event/default", "image/default", "menu/default", "path/default", "resources/default",
          "tray/default", "webview/default", "window/default"}},
        {"clipboard/write_text", {"clipboard|write_text"}, {}},
        {"opener/open_url", {"opener|open_url"}, {}},
        {"process/restart", {"process|restart"}, {}},
        {"updater/default",
         {"updater|check", "updater|download", "updater|install", "updater|download_and_install"},
         {}},
    };
    return sets;
}

// Appends the set's own operations, then those of its includes, depth first. "core/default" has
// none of its own and gets them all from nine includes at depth 1. Nothing removes duplicates: a
// set reached by two paths would give each of its operations two entries.
void expand(std::string_view id, std::vector<std::string_view>& out, int depth) {
    const auto& sets = permission_sets();
    auto it = std::find_if(sets.begin(), sets.end(), [&](const PermissionSet& s) { return s.id == id; });
    // The depth limit ends a cycle of includes, which would otherwise recurse without end; it
    // throws the same exception as an unknown name.
    if (it == sets.end() || depth > 8) throw std::invalid_argument("unknown permission set: " + std::string(id));
    out.insert(out.end(), it->operations.begin(), it->operations.end());
    for (std::string_view inc : it->includes) expand(inc, out, depth + 1);
}

// Origin and label must both match. A local entry compares the origin exactly, with no pattern.
// With both pattern lists empty the entry matches no window, since any_of over nothing is false.
bool entry_matches(const GrantEntry& e, std::string_view label, std::string_view origin) {
    const bool origin_ok = e.origin == OriginKind::Local ? origin == platform::kAppOrigin
                                                         : glob_match(e.remote_url, origin);
    if (!origin_ok) return false;
    // Each window holds one web view under the window's own label.
    const auto matches = [&](const std::string& p) { return glob_match(p, label); };
    return std::any_of(e.windows.begin(), e.windows.end(), matches) ||
           std::any_of(e.webviews.begin(), e.webviews.end(), matches);
}

bool url_listed(const std::vector<nlohmann::json>& values, std::string_view url) {
    return std::any_of(values.begin(), values.end(), [&](const nlohmann::json& v) {
        // The type tests must come first: the const operator[] requires the key to exist, and
        // get_ref throws on a value that is not a string. A value of another shape matches no URL.
        return v.is_object() && v.contains("url") && v["url"].is_string() &&
               glob_match(v["url"].get_ref<const std::string&>(), url);
    });
}

}  // namespace

// A window whose label is not listed here gets no built-in operation. The site needs two patterns:
// the bare one matches only the exact address, and the other requires the slash. A single pattern
// with "*" straight after the host would also match a longer host name that starts the same way.
const Capability& default_capability() {
    static const Capability cap = {
        "default",
        {"main", "dashboard", "scratchpad"},
        {},
        OriginKind::Local,
        {
            {"core/default", {}},
            {"clipboard/write_text", {}},
            {"opener/open_url",
             {nlohmann::json{{"url", std::string(kProductSite)}},
              nlohmann::json{{"url", std::string(kProductSite) + "/*"}}}},
            {"process/restart", {}},
            {"updater/default", {}},
        },
    };
    return cap;
}

PermissionTable resolve_permissions(const Capability& capability) {
    PermissionTable table;
    std::vector<std::string> windows = capability.windows;
    std::sort(windows.begin(), windows.end());
    std::uint64_t next_scope = 1;
    for (const CapabilityGrant& grant : capability.grants) {
        std::vector<std::string_view> ops;
        expand(grant.permission, ops, 0);
        // An empty scope leaves the grant unrestricted by URL. Operations of one grant share one
        // scope number, counted from 1 over the grants that have an allow-list; in the default
        // capability only "opener/open_url" has one, so it gets 1.
        std::optional<std::uint64_t> scope;
        if (!grant.allow.empty()) {
            scope = next_scope++;
            table.command_scopes[*scope] = ScopeLists{grant.allow, {}};
        }
        for (std::string_view op : ops) {
            table.allowed[std::string(op)].push_back(
                GrantEntry{windows, capability.webviews, capability.origin, {}, scope});
        }
    }
    return table;
}

// On a mismatch, returns to the last star and lets it take one more character. For "a*bc" against
// "abbc" the star first takes nothing, "b" matches, "c" fails against the second "b", and the
// retry with the star holding one "b" succeeds.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // The star test comes before the literal test, or a "*" in the text would use up the
        // pattern's star as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p, ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool check_permission(const PermissionTable& table, std::string_view op, std::string_view label,
                      std::string_view origin, std::string_view url) {
    // A matching denial wins over every grant, and its scope is not looked at.
    if (auto denied = table.denied.find(op); denied != table.denied.end()) {
        for (const GrantEntry& e : denied->second) {
            if (entry_matches(e, label, origin)) return false;
        }
    }
    auto allowed = table.allowed.find(op);
    if (allowed == table.allowed.end()) return false;
    const std::string_view facility = op.substr(0, op.find('|'));
    const auto global = table.global_scopes.find(facility);
    for (const GrantEntry& e : allowed->second) {
        if (!entry_matches(e, label, origin)) continue;
        if (!e.scope) return true;
        // A scoped grant admits only what its allow-list names and no deny-list excludes.
        const auto scope = table.command_scopes.find(*e.scope);
        // A scope number with no lists behind it admits nothing, rather than counting as unscoped.
        if (scope == table.command_scopes.end()) continue;
        bool allow = url_listed(scope->second.allow, url);
        bool deny = url_listed(scope->second.deny, url);
        // The facility's lists add to both sides, so a global denial overrides the grant's own
        // allowance, and a global allowance can admit a URL the grant does not name.
        if (global != table.global_scopes.end()) {
            allow = allow || url_listed(global->second.allow, url);
            deny = deny || url_listed(global->second.deny, url);
        }
        // A failure here does not end the search; a later entry may still admit the call.
        if (allow && !deny) return true;
    }
    return false;
}

std::function<bool(std::string_view, std::string_view, std::string_view, std::string_view)> make_permit(
    PermissionTable table) {
    // The callable owns the table, so it does not depend on the lifetime of anything the caller
    // holds.
    return [table = std::move(table)](std::string_view op, std::string_view label, std::string_view origin,
                                      std::string_view url) {
        return check_permission(table, op, label, origin, url);
    };
}

}  // namespace zelvon::shell::context

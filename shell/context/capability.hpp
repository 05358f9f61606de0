#pragma once
// Which built-in operations of the framework a page may call. The one capability,
// "default", is resolved into a `PermissionTable` that every backend consults
// before it runs a built-in operation; the shell's own commands never pass here.
// Operations are named "facility|operation", e.g. "clipboard|write_text".
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvon::shell::context {

enum class OriginKind { Local, Remote };

struct GrantEntry {
    std::vector<std::string> windows;   // glob patterns over the calling window's label
    std::vector<std::string> webviews;  // glob patterns over the calling web view's label
    OriginKind origin = OriginKind::Local;
    std::string remote_url;  // pattern over the page's origin, for OriginKind::Remote
    std::optional<std::uint64_t> scope;
};

struct ScopeLists {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct PermissionTable {
    std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
    std::map<std::uint64_t, ScopeLists> command_scopes;
    std::map<std::string, ScopeLists, std::less<>> global_scopes;  // by facility
    // Off: the program declares no manifest for its own commands, so they are never checked.
    bool app_manifest = false;
};

// A capability as declared: who gets it, and which permission sets it grants.
struct CapabilityGrant {
    std::string permission;          // e.g. "core/default", "opener/open_url"
    std::vector<nlohmann::json> allow;  // scope values; non-empty makes a command scope
};
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    OriginKind origin = OriginKind::Local;
    std::vector<CapabilityGrant> grants;
};

const Capability& default_capability();

// Expands the permission sets of `capability` into one entry per operation.
// An unknown permission set is a programming error and throws std::invalid_argument.
PermissionTable resolve_permissions(const Capability& capability);

// `*` stands for any run of characters; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The check before a page's built-in operation `op`: the page of window `label`,
// served at `origin`; `url` is the URL that a URL-scoped operation would open.
bool check_permission(const PermissionTable& table, std::string_view op, std::string_view label,
                      std::string_view origin, std::string_view url);

// The check bound to a table, in the form the backends take it.
std::function<bool(std::string_view, std::string_view, std::string_view, std::string_view)> make_permit(
    PermissionTable table);

}  // namespace zelvon::shell::context

#pragma once
// How every backend routes a page's call: names written "facility|operation" are the
// framework's built-in operations and pass the description's permission check first;
// every other name goes to the command handler, unchecked; a name that nothing takes
// answers the not-found error.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "zelvon/platform/app.hpp"

namespace zelvon::platform {

inline bool is_builtin_operation(std::string_view name) { return name.find('|') != std::string_view::npos; }

// The URL a URL-scoped operation would open; empty for every other call.
inline std::string scoped_url(std::string_view op, const nlohmann::json& args) {
    if (op != "opener|open_url" || !args.is_object()) return {};
    auto it = args.find("url");
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// May the page of `label`, served at `origin`, run `op` with `args`? Without a
// permission check in the description nothing is granted.
inline bool permit_builtin(const AppDescription& description, std::string_view op, std::string_view label,
                           std::string_view origin, const nlohmann::json& args) {
    return description.permit && description.permit(op, label, origin, scoped_url(op, args));
}

inline std::string builtin_refused_error(std::string_view op, std::string_view label) {
    return std::string(op) + " not allowed for window \"" + std::string(label) + "\"";
}

}  // namespace zelvon::platform

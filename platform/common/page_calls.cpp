// The permission check before a page's built-in operation, one rule for every backend.
#include "zelvon/platform/page_calls.hpp"

namespace zelvon::platform {

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string scoped_url(std::string_view op, const nlohmann::json& args) {
    if (op != "opener|open_url" || !args.is_object()) return {};
    auto it = args.find("url");
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<void> check_builtin(const AppDescription* description, std::string_view op, std::string_view label,
                           std::string_view origin, const nlohmann::json& args) {
    if (description && description->permit && description->permit(op, label, origin, scoped_url(op, args)))
        return {};
    return err(std::string(op) + " not allowed for window \"" + std::string(label) + "\"");
}

}  // namespace zelvon::platform

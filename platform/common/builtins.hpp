#pragma once
// The framework's built-in operations ("facility|operation") that every backend answers
// the same way: application information, events, process exit and restart, the updater,
// and the routing of the rest to what only the backend can do. The caller has already
// passed the permission check.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

#include "zelvon/platform/app.hpp"

namespace zelvon::platform {

struct BuiltinBackend {
    std::string label;  // the calling window's
    std::string framework_version;
    // "window|..." and "webview|..." operations: the answer, std::out_of_range for an
    // operation the backend does not know, any other exception for a failure.
    std::function<nlohmann::json(const std::string& op, const nlohmann::json& args)> window_op;
    std::function<nlohmann::json(const std::string& op, const nlohmann::json& args)> webview_op;
    std::function<Result<void>(const std::string& text)> write_clipboard;
    std::function<Result<void>(const std::string& url)> open_url;
};

void run_builtin_call(const AppDescription& description, const BuiltinBackend& backend, const std::string& name,
                      const nlohmann::json& args, const Responder& responder);

// A monitor as the pages' window API reports it; null for none.
nlohmann::json monitor_json(const std::optional<MonitorGeometry>& m);

}  // namespace zelvon::platform

#pragma once
// The framework's built-in operations on the simulated desktop: answered by the common
// piece (platform/common/builtins.hpp, permission check included) for every backend, with
// the simulated windows' flags, title and web views behind its callbacks, and clipboard
// text and opened URLs recorded for tests to read back.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvon/platform/app.hpp"

namespace zelvon::sim {

// The permission check of run_app's description, then the operation; answers once.
void invoke_builtin(std::string_view label, const std::string& op, const nlohmann::json& args,
                    const platform::Responder& responder);

// The user clicks a link in the page of `label` that leaves the pages: handed to the URL
// opener as the real backends hand it (platform/common/builtins.hpp).
void click_link(std::string_view label, const std::string& uri);

// A web view's request of `path` from the application's own origin, answered by the
// description's serving function (404 without one).
platform::ServedAsset request_asset(std::string_view path);

// The origin a window's page reports (the application's own origin until changed).
void set_page_origin(std::string_view label, std::string origin);

// The recorded clipboard text, absent until a page writes some.
std::optional<std::string> clipboard_text();
// URLs the pages opened through the URL opener, in order.
std::vector<std::string> opened_urls();

}  // namespace zelvon::sim

#pragma once
// How every backend routes a page's call: names written "facility|operation" are the
// framework's built-in operations and pass the description's permission check first;
// every other name goes to the command handler, unchecked; a name that nothing takes
// answers the not-found error.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

inline bool is_builtin_operation(std::string_view name) { return name.find('|') != std::string_view::npos; }

// An event name that pages may listen to, emit or have progress reported under: letters,
// digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

// A page's call, written by the page as JSON, or a discarded value when it is not JSON. A page's
// text may hold lone surrogates, which its JSON writer escapes ("\ud800") and a strict reader
// refuses: each becomes U+FFFD, so that every text the page can hold reaches the shell.
nlohmann::json parse_page_call(std::string_view text);

// The URL a URL-scoped operation would open; empty for every other call.
std::string scoped_url(std::string_view op, const nlohmann::json& args);

// May the page of `label`, served at `origin`, run `op` with `args`? Without a
// description or a permission check in it nothing is granted; a refusal answers the
// text the page's call is rejected with.
Result<void> check_builtin(const AppDescription* description, std::string_view op, std::string_view label,
                           std::string_view origin, const nlohmann::json& args);

}  // namespace zelvon::platform

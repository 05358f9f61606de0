#pragma once
// The simulated desktop's web views: process-failure notifications, as tests raise them.
#include <cstdint>
#include <string_view>

namespace zelvon::sim {

// Delivers a failure of `kind` (WebView2's numbering; any value) to every handler
// subscribed for the web view of `label`, on the calling (main) thread. Answers how
// many handlers heard it. Failure switch of the subscription: "on_process_failed".
int fail_webview_process(std::string_view label, std::int32_t kind);

}  // namespace zelvon::sim

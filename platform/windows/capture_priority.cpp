// WebView2 captures the microphone in the browser's audio service process, which runs its
// capture at high priority of its own: nothing of it is the program's to raise.
#include "zelvon/platform/webview.hpp"

namespace zelvon::platform {

void raise_capture_priority(AppHandle) {}

}  // namespace zelvon::platform

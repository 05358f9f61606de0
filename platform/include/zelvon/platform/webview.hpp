#pragma once
// The page's web view: process-failure notifications.
#include <cstdint>
#include <functional>
#include <string_view>

#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

// Kinds as WebView2 numbers them.
enum class ProcessFailedKind : std::int32_t {
    BrowserProcessExited = 0,
    RenderProcessExited = 1,
    RenderProcessUnresponsive = 2,
    FrameRenderProcessExited = 3,
    UtilityProcessExited = 4,
    SandboxHelperProcessExited = 5,
    GpuProcessExited = 6,
    PpapiPluginProcessExited = 7,
    PpapiBrokerProcessExited = 8,
    UnknownProcessExited = 9,
};

// The web engine this backend runs, as log lines name it ("WebView2" unless a backend says
// otherwise).
std::string_view web_engine_name();

// A recording began: the web engine's audio capture threads are raised to real-time priority
// where the platform leaves that to the program, so that a busy machine does not starve them
// (WebView2 captures in an audio process of its own, at high priority already).
void raise_capture_priority(AppHandle app);

// Subscribes to the window's web-view process failures (delivered on the main thread).
Result<void> on_process_failed(const Window& w, std::function<void(ProcessFailedKind)> handler);

}  // namespace zelvon::platform

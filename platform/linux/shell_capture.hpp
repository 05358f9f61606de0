#pragma once
// The shell's own microphone capture on Linux, which the pages take in place of the web engine's.
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <string>

#include "zelvon/platform/app.hpp"

namespace zelvon::linux_desktop {

// Pages record through the shell unless the engine's mock devices were asked for.
bool shell_capture_offered();

// The page calls of the capture, for the page in window `label`:
//   "capture|sources" -> [{deviceId, label}]   (the sound server's inputs, monitors left out)
//   "capture|start" {device, strict} -> {id, rate, deviceId, label}; "NotFoundError" when there is
//       no such input (and, unless strict, no other)
//   "capture|stop" {id} -> {frames}: the frames delivered in all, the last of them sent before it
// Samples arrive as the event "zelvon://capture" {id, samples: base64 of 32-bit float mono at
// `rate`}; an input that goes away while capturing sends "zelvon://capture-ended" {id}.
bool is_capture_call(const std::string& name);
void run_capture_call(const std::string& label, const std::string& name, const nlohmann::json& args,
                      const platform::Responder& responder);

// Real-time priority for a thread of this process or of a child (capture_priority.cpp).
void raise_thread_priority(pid_t pid, pid_t tid);

}  // namespace zelvon::linux_desktop

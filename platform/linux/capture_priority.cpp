// The web engine's audio threads at real-time priority while recordings run. At normal priority a
// machine busy with a build starves them, and the recording loses sound, repeats it or gets
// silence put in its place, although the sound server delivered every sample. The threads live
// in the web process, a child of this one; their priority is set directly where the user may
// (an RLIMIT_RTPRIO or the capability), and otherwise asked of the desktop's RealtimeKit
// service, which grants it to threads of the user's processes that bound their real-time CPU.
#include <gio/gio.h>
#include <glib.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/shell_capture.hpp"
#include "zelvon/platform/webview.hpp"

#ifndef SCHED_RESET_ON_FORK
#define SCHED_RESET_ON_FORK 0x40000000
#endif

namespace zelvon::platform {
namespace {

// Below the sound server's own (RealtimeKit's default ceiling is 20; the server asks for 5 to 9).
constexpr int kPriority = 4;
// The CPU time a real-time thread of the web process may take without blocking, as RealtimeKit
// requires it bounded: far above what an audio thread takes, far below a hung machine.
constexpr rlim_t kRealtimeCpuMicros = 200'000;

std::string read_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    GDir* dir = g_dir_open(("/proc/" + std::to_string(pid) + "/task").c_str(), 0, nullptr);
    if (!dir) return out;
    while (const char* task = g_dir_read_name(dir)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + task + "/children");
        pid_t child = 0;
        while (in >> child) out.push_back(child);
    }
    g_dir_close(dir);
    return out;
}

// The threads of the engine's capture and rendering: its PulseAudio main loops, the GStreamer
// streaming threads of the microphone source, of the queue behind it and of the audio output,
// and the audio worklet.
bool is_audio_thread(const std::string& name) {
    static const char* const kinds[] = {"threaded-ml", "webaudio", "pulsesrc", "pulsesink", "queue:src", "AudioWorklet", "audio", "Audio"};
    for (const char* kind : kinds)
        if (name.find(kind) != std::string::npos) return true;
    return false;
}

// The audio threads raised at the last look, by process and thread id: a recording after the
// first finds most of its threads there (the audio context outlives recordings).
std::set<std::pair<pid_t, pid_t>>& raised() {
    static std::set<std::pair<pid_t, pid_t>> r;
    return r;
}

GDBusConnection* system_bus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    return bus;
}

void ask_realtimekit(pid_t pid, pid_t tid) {
    GDBusConnection* bus = system_bus();
    if (!bus) return;
    // The service grants nothing to a process whose real-time CPU time is unbounded.
    struct rlimit limit = {kRealtimeCpuMicros, kRealtimeCpuMicros};
    if (prlimit(pid, RLIMIT_RTTIME, &limit, nullptr) != 0) return;
    g_dbus_connection_call(bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                           "org.freedesktop.RealtimeKit1", "MakeThreadRealtimeWithPID",
                           g_variant_new("(ttu)", static_cast<guint64>(pid), static_cast<guint64>(tid),
                                         static_cast<guint32>(kPriority)),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
                           [](GObject* source, GAsyncResult* result, gpointer) {
                               GError* error = nullptr;
                               GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                               if (v) g_variant_unref(v);
                               if (error) {
                                   std::fprintf(stderr, "[capture] real-time priority refused: %s\n", error->message);
                                   g_error_free(error);
                               }
                           },
                           nullptr);
}

void raise_thread(pid_t pid, pid_t tid) {
    struct sched_param param = {};
    param.sched_priority = kPriority;
    // Reset on fork: nothing the thread starts inherits the priority.
    if (sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return;
    if (errno == EPERM) ask_realtimekit(pid, tid);
}

void raise_web_processes() {
    std::set<std::pair<pid_t, pid_t>> now;
    for (pid_t child : children_of(getpid())) {
        if (read_line("/proc/" + std::to_string(child) + "/comm").rfind("WebKitWebProces", 0) != 0) continue;
        GDir* dir = g_dir_open(("/proc/" + std::to_string(child) + "/task").c_str(), 0, nullptr);
        if (!dir) continue;
        while (const char* task = g_dir_read_name(dir)) {
            pid_t tid = static_cast<pid_t>(std::atoi(task));
            if (tid <= 0) continue;
            if (!is_audio_thread(read_line("/proc/" + std::to_string(child) + "/task/" + task + "/comm"))) continue;
            now.insert({child, tid});
            if (!raised().count({child, tid})) raise_thread(child, tid);
        }
        g_dir_close(dir);
    }
    raised() = std::move(now);
}

}  // namespace

void raise_capture_priority(AppHandle) {
    raise_web_processes();
    // The engine starts some of its capture threads once the first samples flow.
    g_timeout_add(
        500,
        [](gpointer) -> gboolean {
            raise_web_processes();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace zelvon::platform

namespace zelvon::linux_desktop {

void raise_thread_priority(pid_t pid, pid_t tid) { platform::raise_thread(pid, tid); }

}  // namespace zelvon::linux_desktop

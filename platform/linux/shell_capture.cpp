// The microphone read by the shell itself, through the sound server's PulseAudio protocol (which
// PipeWire serves too). The web engine's own capture starved on a busy machine and kept a capture
// pipeline per recording in the web process; here one thread at real-time priority reads a
// record stream of one channel at the recorder's rate (the server's resampler is the only one),
// and the samples wait in memory until the main loop hands them to the page in batches.
//
// The server connection stays open, the record stream does not: a stream held open shows the
// microphone in use in the desktop's sound settings all day. A stream opened at the press with a
// 10 ms fragment delivers its first samples within a few milliseconds of the press.
#include "platform/linux/shell_capture.hpp"

#include <glib.h>
#include <pulse/pulseaudio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/linux/linux_app.hpp"

namespace zelvon::linux_desktop {
namespace {

using nlohmann::json;

constexpr std::uint32_t kRate = 16000;
// How often the samples go to the page: rarely enough not to wake it per render quantum, often
// enough for a level meter that follows the voice.
constexpr guint kBatchMs = 50;
constexpr std::uint32_t kFragmentBytes = kRate / 100 * sizeof(float);
// Beyond the longest recording a page keeps: a stream its page forgot is closed there.
constexpr std::uint64_t kMaxFrames = std::uint64_t{kRate} * 310;
constexpr const char* kSamplesEvent = "zelvon://capture";
constexpr const char* kEndedEvent = "zelvon://capture-ended";
constexpr const char* kNotFound = "NotFoundError";

struct Capture {
    std::uint64_t id = 0;
    std::string label;
    platform::Responder started;
    // Under the main loop's lock (the capture thread's side).
    pa_stream* stream = nullptr;
    bool answered = false;
    bool closing = false;
    // Under `m`: the samples not yet handed over, and what became of the stream.
    std::mutex m;
    std::vector<float> pending;
    std::uint64_t kept = 0;
    bool lost = false;
    // Main thread only.
    std::uint64_t sent = 0;
    guint timer = 0;
    bool ended_told = false;
};

pa_threaded_mainloop* g_loop = nullptr;
pa_context* g_context = nullptr;
// Calls waiting for the server connection (under the loop's lock).
std::vector<std::function<void(bool)>> g_waiting;
// Main thread only.
std::map<std::uint64_t, std::shared_ptr<Capture>> g_captures;
std::uint64_t g_next_id = 1;

struct Locked {
    Locked() { pa_threaded_mainloop_lock(g_loop); }
    ~Locked() { pa_threaded_mainloop_unlock(g_loop); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

void on_context_state(pa_context* c, void*) {
    const pa_context_state_t state = pa_context_get_state(c);
    if (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) return;
    auto waiting = std::move(g_waiting);
    g_waiting.clear();
    for (auto& call : waiting) call(state == PA_CONTEXT_READY);
}

void start_loop() {
    g_loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(g_loop, "zelvon-capture");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(g_loop);
    // The loop's own thread takes the priority: it alone reads the stream.
    pa_mainloop_api_once(
        api,
        [](pa_mainloop_api*, void*) { raise_thread_priority(getpid(), static_cast<pid_t>(syscall(SYS_gettid))); },
        nullptr);
    pa_threaded_mainloop_start(g_loop);
}

// Runs `call` on a connected context, under the loop's lock (on the capture thread, or at once on
// the caller's); false when the server cannot be reached.
void with_context(std::function<void(bool)> call) {
    if (!g_loop) start_loop();
    Locked lock;
    if (g_context && pa_context_get_state(g_context) == PA_CONTEXT_READY) {
        call(true);
        return;
    }
    g_waiting.push_back(std::move(call));
    if (g_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(g_context))) return;
    if (g_context) {
        pa_context_set_state_callback(g_context, nullptr, nullptr);
        pa_context_unref(g_context);
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zelvon");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "zelvon");
    g_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(g_loop), "Zelvon", props);
    pa_proplist_free(props);
    pa_context_set_state_callback(g_context, on_context_state, nullptr);
    if (pa_context_connect(g_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) on_context_state(g_context, nullptr);
}

std::string server_error() {
    return g_context ? pa_strerror(pa_context_errno(g_context)) : "no sound server";
}

struct Source {
    std::string name;
    std::string description;
};

// The server's inputs a user would call microphones (a sink's monitor is not one), and its
// default source, then `done` (on the capture thread).
struct SourceList {
    std::vector<Source> inputs;
    std::string fallback;
    std::function<void(SourceList&)> done;
};

void list_sources(std::function<void(SourceList&)> done) {
    auto* list = new SourceList{{}, {}, std::move(done)};
    pa_operation* op = pa_context_get_server_info(
        g_context,
        [](pa_context* c, const pa_server_info* info, void* data) {
            auto* list = static_cast<SourceList*>(data);
            if (info && info->default_source_name) list->fallback = info->default_source_name;
            pa_operation* next = pa_context_get_source_info_list(
                c,
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto* list = static_cast<SourceList*>(data);
                    if (eol) {
                        list->done(*list);
                        delete list;
                        return;
                    }
                    if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                        list->inputs.push_back({info->name, info->description ? info->description : info->name});
                },
                list);
            if (next) pa_operation_unref(next);
            else {
                list->done(*list);
                delete list;
            }
        },
        list);
    if (op) pa_operation_unref(op);
    else {
        list->done(*list);
        delete list;
    }
}

void read_samples(pa_stream* s, Capture& cap) {
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        const std::size_t frames = bytes / sizeof(float);
        {
            std::lock_guard<std::mutex> g(cap.m);
            if (cap.kept < kMaxFrames) {
                const std::size_t at = cap.pending.size();
                cap.pending.resize(at + frames);
                // A hole is sound the server lost: silence stands for it, in its place.
                if (data) std::memcpy(cap.pending.data() + at, data, frames * sizeof(float));
                else std::memset(cap.pending.data() + at, 0, frames * sizeof(float));
                cap.kept += frames;
            }
        }
        pa_stream_drop(s);
    }
}

void deliver(const Capture& cap, const char* event, const json& payload) {
    if (LinuxWindow* w = find_window(cap.label)) deliver_event(*w, event, payload.dump());
}

// Hands the samples waiting to the page (main thread); false once the capture's page is gone.
bool hand_over(Capture& cap) {
    std::vector<float> batch;
    bool lost = false;
    {
        std::lock_guard<std::mutex> g(cap.m);
        batch.swap(cap.pending);
        lost = cap.lost;
    }
    if (!find_window(cap.label)) return false;
    if (!batch.empty()) {
        gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(batch.data()), batch.size() * sizeof(float));
        deliver(cap, kSamplesEvent, json{{"id", cap.id}, {"samples", text}});
        g_free(text);
        cap.sent += batch.size();
    }
    if (lost && !cap.ended_told) {
        cap.ended_told = true;
        deliver(cap, kEndedEvent, json{{"id", cap.id}});
    }
    return true;
}

// Closes the record stream (main thread), taking what the server had ready for it first.
void close_stream(Capture& cap) {
    Locked lock;
    cap.closing = true;
    pa_stream* s = cap.stream;
    cap.stream = nullptr;
    if (!s) return;
    if (pa_stream_get_state(s) == PA_STREAM_READY) read_samples(s, cap);
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
}

void forget(std::uint64_t id) {
    auto it = g_captures.find(id);
    if (it == g_captures.end()) return;
    if (it->second->timer) g_source_remove(it->second->timer);
    it->second->timer = 0;
    close_stream(*it->second);
    g_captures.erase(it);
}

gboolean on_batch_time(gpointer data) {
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
    auto it = g_captures.find(id);
    if (it == g_captures.end()) return G_SOURCE_REMOVE;
    Capture& cap = *it->second;
    if (!hand_over(cap)) {
        cap.timer = 0;
        forget(id);
        return G_SOURCE_REMOVE;
    }
    bool full = false;
    {
        std::lock_guard<std::mutex> g(cap.m);
        full = cap.kept >= kMaxFrames;
    }
    if (full) close_stream(cap);
    return G_SOURCE_CONTINUE;
}

void on_stream_state(pa_stream* s, void* data) {
    auto* cap = static_cast<Capture*>(data);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY && !cap->answered) {
        cap->answered = true;
        const std::uint64_t id = cap->id;
        post_to_main([id] {
            auto it = g_captures.find(id);
            if (it == g_captures.end() || it->second->timer) return;
            it->second->timer = g_timeout_add(kBatchMs, on_batch_time, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
        });
        cap->started.resolve(nlohmann::ordered_json{{"id", id}, {"rate", kRate}});
        return;
    }
    if (PA_STREAM_IS_GOOD(state) || cap->closing) return;
    if (!cap->answered) {
        cap->answered = true;
        const int error = pa_context_errno(pa_stream_get_context(s));
        cap->started.reject(error == PA_ERR_NOENTITY ? kNotFound : pa_strerror(error));
        const std::uint64_t id = cap->id;
        post_to_main([id] { forget(id); });
        return;
    }
    // The input went away (or the server did): the stream is not moved to another one.
    std::lock_guard<std::mutex> g(cap->m);
    cap->lost = true;
}

// Opens the record stream on the chosen input (capture thread, under the lock).
void open_stream(Capture& cap, const std::string& device, bool strict, SourceList& list) {
    const Source* chosen = nullptr;
    for (const auto& s : list.inputs)
        if (!device.empty() && s.name == device) chosen = &s;
    if (!chosen && (device.empty() || !strict)) {
        for (const auto& s : list.inputs)
            if (s.name == list.fallback) chosen = &s;
        // The default is a monitor: no microphone a user chose, the first one there is.
        if (!chosen && !list.inputs.empty()) chosen = &list.inputs.front();
    }
    if (cap.closing) return;  // the stop answered the start
    if (!chosen) {
        cap.answered = true;
        cap.started.reject(kNotFound);
        const std::uint64_t id = cap.id;
        post_to_main([id] { forget(id); });
        return;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    pa_stream* s = pa_stream_new_with_proplist(g_context, "Dictation", &spec, &map, props);
    pa_proplist_free(props);
    if (!s) {
        cap.answered = true;
        cap.started.reject(server_error());
        const std::uint64_t id = cap.id;
        post_to_main([id] { forget(id); });
        return;
    }
    cap.stream = s;
    pa_stream_set_state_callback(s, on_stream_state, &cap);
    pa_stream_set_read_callback(
        s, [](pa_stream* st, std::size_t, void* data) { read_samples(st, *static_cast<Capture*>(data)); }, &cap);
    // The server's own buffer, fragments of 10 ms: the first samples come at once.
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), kFragmentBytes};
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, chosen->name.c_str(), &attr, flags) < 0) on_stream_state(s, &cap);
}

void start_capture(const std::string& label, const json& args, const platform::Responder& responder) {
    const std::string device = args.contains("device") && args["device"].is_string() ? args["device"].get<std::string>() : "";
    const bool strict = args.value("strict", false);
    auto cap = std::make_shared<Capture>();
    cap->id = g_next_id++;
    cap->label = label;
    cap->started = responder;
    g_captures[cap->id] = cap;
    // The stream's callbacks see the capture by pointer: it is forgotten only on the main thread,
    // which closes its stream under the lock first. The calls waiting on the server hold it.
    with_context([raw = cap, device, strict](bool connected) {
        if (raw->closing) return;  // the stop answered the start
        if (!connected) {
            raw->answered = true;
            raw->started.reject(server_error());
            const std::uint64_t id = raw->id;
            post_to_main([id] { forget(id); });
            return;
        }
        list_sources([raw, device, strict](SourceList& list) { open_stream(*raw, device, strict, list); });
    });
}

void stop_capture(const json& args, const platform::Responder& responder) {
    const std::uint64_t id = args.contains("id") && args["id"].is_number_unsigned() ? args["id"].get<std::uint64_t>() : 0;
    auto it = g_captures.find(id);
    if (it == g_captures.end()) {
        responder.reject("no such capture");
        return;
    }
    std::shared_ptr<Capture> cap = it->second;
    close_stream(*cap);
    hand_over(*cap);
    const std::uint64_t sent = cap->sent;
    {
        Locked lock;
        // A stop before the stream was ready: the start is answered, and the capture may go.
        if (!cap->answered) {
            cap->answered = true;
            cap->started.reject("the recording ended while it started");
        }
    }
    forget(id);
    responder.resolve(nlohmann::ordered_json{{"frames", sent}});
}

void list_inputs(const platform::Responder& responder) {
    with_context([responder](bool connected) {
        if (!connected) {
            responder.resolve(nlohmann::ordered_json::array());
            return;
        }
        list_sources([responder](SourceList& list) {
            nlohmann::ordered_json out = nlohmann::ordered_json::array();
            for (const auto& s : list.inputs) out.push_back({{"deviceId", s.name}, {"label", s.description}});
            responder.resolve(std::move(out));
        });
    });
}

}  // namespace

bool shell_capture_offered() {
    const char* mock = std::getenv("ZELVON_MOCK_CAPTURE");
    return !(mock && *mock && std::string_view(mock) != "0");
}

bool is_capture_call(const std::string& name) { return name.rfind("capture|", 0) == 0; }

void run_capture_call(const std::string& label, const std::string& name, const json& args,
                      const platform::Responder& responder) {
    if (!shell_capture_offered()) responder.reject("command " + name + " not found");
    else if (name == "capture|sources") list_inputs(responder);
    else if (name == "capture|start") start_capture(label, args.is_object() ? args : json::object(), responder);
    else if (name == "capture|stop") stop_capture(args.is_object() ? args : json::object(), responder);
    else responder.reject("command " + name + " not found");
}

}  // namespace zelvon::linux_desktop

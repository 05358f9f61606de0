// The volume-mute key on Linux: the sound server's own mute (PulseAudio, or PipeWire through
// its PulseAudio service), reached with pactl. The key toggles: the first press mutes the
// default output and remembers how that output was; the next gives it back exactly that, on
// the same output, even when the default has changed meanwhile.
#include "platform/linux/sound_mute.hpp"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace zelvon::linux_desktop {
namespace {

constexpr std::chrono::milliseconds kToolBudget{3000};

struct Saved {
    std::string sink;
    bool muted = false;
};
std::mutex g_mutex;
std::optional<Saved> g_saved;

std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// pactl's standard output when it ends with 0 within the budget; a server that does not
// answer must not hold the caller.
platform::Result<std::string> pactl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"pactl"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    int out = -1;
    GError* error = nullptr;
    // Its words in English whatever the session's language.
    gchar** env = g_environ_setenv(g_get_environ(), "LC_ALL", "C", TRUE);
    const gboolean started = g_spawn_async_with_pipes(nullptr, argv.data(), env,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &pid, nullptr, &out, nullptr, &error);
    g_strfreev(env);
    if (!started) {
        std::string text = error && error->code == G_SPAWN_ERROR_NOENT ? "no sound server tool (pactl)"
                                                                         : (error ? error->message : "pactl failed");
        if (error) g_error_free(error);
        return platform::err(text);
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kToolBudget;
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timed_out = r == 0;
            break;
        }
        char buf[1024];
        ssize_t n = read(out, buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out);
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(pid);
    if (timed_out) return platform::err("the sound server does not answer");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return platform::err("no sound server");
    return text;
}

}  // namespace

std::optional<bool> parse_sink_mute(std::string_view pactl_output) {
    // "Mute: yes" / "Mute: no" (pactl runs with LC_ALL=C).
    auto at = pactl_output.find("Mute:");
    if (at == std::string_view::npos) return std::nullopt;
    std::string rest = trim(std::string(pactl_output.substr(at + 5)));
    if (rest.starts_with("yes")) return true;
    if (rest.starts_with("no")) return false;
    return std::nullopt;
}

platform::Result<void> press_sound_mute() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_saved) {
        auto back = pactl({"set-sink-mute", g_saved->sink, g_saved->muted ? "1" : "0"});
        g_saved.reset();  // given back, or the output is gone: nothing is left to give back
        if (!back) return platform::err(back.error());
        return {};
    }
    auto sink = pactl({"get-default-sink"});
    if (!sink) return platform::err(sink.error());
    std::string name = trim(*sink);
    if (name.empty()) return platform::err("the sound server has no output");
    auto state = pactl({"get-sink-mute", name});
    if (!state) return platform::err(state.error());
    auto muted = parse_sink_mute(*state);
    if (!muted) return platform::err("the sound server's mute state is unreadable");
    if (auto set = pactl({"set-sink-mute", name, "1"}); !set) return platform::err(set.error());
    g_saved = Saved{name, *muted};
    return {};
}

}  // namespace zelvon::linux_desktop

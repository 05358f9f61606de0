// The dispatcher fuzzer: every command of the shell called with mutated arguments on the
// simulated desktop, built with the address and undefined-behaviour sanitisers (a finding
// aborts). Every call must also be answered exactly once.
//
//   dispatch_fuzz [inputs] [seed]      (make test runs a fixed, small number of inputs)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/sim.hpp"
#include "platform/sim/sim_app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"
#include "shell/state.hpp"

namespace {

using json = nlohmann::json;
using namespace zelvon;

// Each command with arguments it accepts, the starting points of the mutations.
const std::vector<std::pair<std::string, json>> kSeeds = {
    {"close_window", json::object()},
    {"close_scratchpad", json::object()},
    {"hide_dashboard", json::object()},
    {"hide_scratchpad", json::object()},
    {"minimize_dashboard", json::object()},
    {"minimize_scratchpad", json::object()},
    {"minimize_window", json::object()},
    {"open_dashboard", json::object()},
    {"open_scratchpad", json::object()},
    {"resize_window", {{"width", 480}, {"height", 120}}},
    {"set_window_mode", {{"mode", "pill"}}},
    {"start_dragging", json::object()},
    {"toggle_maximize_dashboard", json::object()},
    {"toggle_maximize_scratchpad", json::object()},
    {"dock_pill_position", {{"preset", "bottom-center"}}},
    {"finish_dock_drag", {{"preset", "top-left"}}},
    {"snap_to_nearest_edge", json::object()},
    {"show_pill", json::object()},
    {"hide_pill", json::object()},
    {"open_pill_flyout", json::object()},
    {"close_pill_flyout", json::object()},
    {"set_pill_expanded", {{"expanded", true}}},
    {"set_cursor_passthrough", {{"ignore", false}}},
    {"set_pill_interaction_regions",
     {{"regions", json::array({json::array({10, 12, 40.5, 36}), {{"x", 60}, {"y", 0}, {"width", 20}, {"height", 20}}})},
      {"visualRegions", json::array({json::array({0, 0, 100, 40})})},
      {"viewportWidth", 480},
      {"viewportHeight", 500}}},
    {"apply_global_shortcut", {{"shortcut", "Ctrl+Shift+Space"}}},
    {"get_active_shortcut", json::object()},
    {"set_shortcut_capture", {{"active", true}}},
    {"get_pressed_modifier_shortcut", json::object()},
    {"request_recording_action", {{"action", "toggle"}}},
    {"broadcast_recording_state", {{"payload", {{"status", "recording"}}}}},
    {"capture_foreground_target", json::object()},
    {"describe_foreground_app", {{"target", 1}}},
    {"auto_paste", {{"text", "Halo dunia"}, {"expectedTarget", 1}}},
    {"start_dock_drag", json::object()},
    {"reveal_dock_drag_overlay", json::object()},
    {"get_pill_dock_state", json::object()},
    {"set_autostart", {{"enabled", true}}},
    {"is_autostart_enabled", json::object()},
    {"mute_media_playback", {{"mute", true}}},
    {"show_system_notification", {{"title", "Zelvon AI"}, {"body", "Teks disalin"}}},
};

const char* const kKeys[] = {"width", "height", "mode", "preset", "expanded", "ignore", "regions", "visualRegions",
                             "viewportWidth", "viewportHeight", "shortcut", "active", "action", "payload", "target",
                             "text", "expectedTarget", "enabled", "mute", "title", "body", "exeName", "x", "y"};

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : rng_(seed) {}

    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }

    json number() {
        static const double doubles[] = {0.0, -0.0, 0.5, -1.0, 1e-320, 1e308, -1e308, 2147483647.0, 2147483648.0,
                                         -2147483649.0, 4294967296.0, 9007199254740993.0, 1.8446744073709552e19,
                                         std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                                         std::numeric_limits<double>::denorm_min()};
        switch (below(5)) {
            case 0: return doubles[below(std::size(doubles))];
            case 1: return static_cast<std::int64_t>(rng_());
            case 2: return static_cast<std::uint64_t>(rng_());
            case 3: return std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(below(3));
            default: return static_cast<std::int64_t>(below(4000)) - 2000;
        }
    }

    std::string text() {
        static const char* const pieces[] = {"", "Ctrl", "+", "Shift", "Alt", "Super", "Space", "F13", "bottom-center",
                                             "top-left", "pill", "dashboard", "toggle", "start", "stop", "cancel",
                                             "\xF0\x9F\x8E\xA4", "\xC3\xA9", "\xED\xA0\x80", "\xFF", "\n", "\t", "'",
                                             "\"", "%", "\\", "`$(x)`", std::string(1, '\0').c_str(), "é", "İ"};
        std::string out;
        std::size_t n = below(6);
        for (std::size_t i = 0; i < n; ++i) out += pieces[below(std::size(pieces))];
        if (below(20) == 0) out.append(below(70000), static_cast<char>('a' + below(26)));
        return out;
    }

    json value(int depth = 0) {
        switch (below(depth > 2 ? 5 : 8)) {
            case 0: return nullptr;
            case 1: return below(2) == 0;
            case 2: case 3: return number();
            case 4: return text();
            case 5: {
                json a = json::array();
                std::size_t n = below(below(10) == 0 ? 300 : 6);
                for (std::size_t i = 0; i < n; ++i)
                    a.push_back(below(2) ? rect() : value(depth + 1));
                return a;
            }
            case 6: {
                json o = json::object();
                for (std::size_t i = below(5); i > 0; --i) o[kKeys[below(std::size(kKeys))]] = value(depth + 1);
                return o;
            }
            default: return rect();
        }
    }

    json rect() {
        if (below(2)) return json::array({number(), number(), number(), number()});
        return {{"x", number()}, {"y", number()}, {"width", number()}, {"height", number()}};
    }

    json mutate(json args) {
        if (below(12) == 0) return value();  // not an object at all
        if (!args.is_object()) args = json::object();
        for (std::size_t i = 1 + below(3); i > 0; --i) {
            std::string key = args.empty() || below(3) == 0 ? std::string(kKeys[below(std::size(kKeys))])
                                                            : std::next(args.begin(), static_cast<long>(below(args.size()))).key();
            switch (below(4)) {
                case 0: args.erase(key); break;
                case 1: args[key] = value(); break;
                case 2:
                    if (args[key].is_array() && !args[key].empty())
                        args[key][below(args[key].size())] = value(1);
                    else
                        args[key] = value();
                    break;
                default: args[key] = number(); break;
            }
        }
        return args;
    }

private:
    std::mt19937_64 rng_;
};

struct Answers {
    int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const long inputs = argc > 1 ? std::atol(argv[1]) : 20000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    sim::reset();
    shell::reset_shell_state();
    if (shell::run() != 0) {
        std::fprintf(stderr, "dispatch_fuzz: the shell did not start on the simulated desktop\n");
        return 2;
    }
    Mutator m(seed);
    const char* const labels[] = {"main", "dashboard", "scratchpad"};
    for (long i = 0; i < inputs; ++i) {
        const auto& [name, seed_args] = kSeeds[static_cast<std::size_t>(i) % kSeeds.size()];
        const bool bytes = m.below(50) == 0;
        json args = bytes ? json::binary({static_cast<std::uint8_t>(m.below(256))}) : m.mutate(seed_args);
        auto answers = std::make_shared<Answers>();
        platform::CommandCall call{name, args, bytes, platform::Window{1 + m.below(3), labels[m.below(3)]},
                                   platform::Responder([answers](bool, json) { ++answers->count; })};
        if (!shell::dispatch_command(std::move(call))) {
            std::fprintf(stderr, "dispatch_fuzz: %s was not recognised\n", name.c_str());
            return 1;
        }
        while (sim::pump() > 0) {
        }
        if (answers->count != 1) {
            std::fprintf(stderr, "dispatch_fuzz: input %ld: %s %s was answered %d times\n", i, name.c_str(),
                         args.dump().substr(0, 400).c_str(), answers->count);
            return 1;
        }
        // Now and then the desktop starts over, so that no state is fuzzed only once.
        if (m.below(500) == 0) {
            sim::reset();
            shell::reset_shell_state();
            if (shell::run() != 0) return 2;
        }
    }
    std::printf("dispatch_fuzz: %ld inputs over %zu commands, seed %llu, no finding\n", inputs, kSeeds.size(),
                static_cast<unsigned long long>(seed));
    return 0;
}

// The dispatcher fuzzer: every command of the shell and the framework's built-in operations
// called with mutated arguments from the pages of the simulated desktop, built with the address
// and undefined-behaviour sanitisers (a finding aborts; clang's also checks float-to-integer
// conversions). Every call must be answered exactly once; a refused call changes neither the
// shell's state nor the desktop's log of operations; a built-in operation that no capability
// grants, or one called from a page outside the application's origin, is refused; the URL
// opener opens nothing outside the product's site.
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
#include <string_view>
#include <vector>

#include "platform/sim/sim.hpp"
#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_builtins.hpp"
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
    {"check_local_storage", json::object()},
};

// Built-in operations: granted ones with the arguments they take, and ones no capability grants.
const std::vector<std::pair<std::string, json>> kBuiltinSeeds = {
    {"clipboard|write_text", {{"text", "Halo"}}},
    {"opener|open_url", {{"url", "https://zelvon.example/help"}}},
    {"app|version", json::object()},
    {"window|is_maximized", {{"label", "dashboard"}}},
    {"event|emit", {{"event", "zelvon://x"}, {"payload", nullptr}}},
};
// These go out with arbitrary arguments, and main demands a refusal whatever the arguments are.
// Each name needs its '|', since that is how main tells a built-in operation from a shell command.
const char* const kUngranted[] = {"fs|read_text_file", "fs|write_file", "shell|execute", "shell|open",
                                  "http|fetch", "dialog|open", "window|set_title", "opener|open_path",
                                  "process|exit", "opener|reveal_item_in_dir", "clipboard|read_text", "sql|execute"};
// Pieces of addresses, for URLs that try to leave the product's site.
const char* const kUrlPieces[] = {"https://zelvon.example", "https://zelvon.example/", "http://zelvon.example",
                                  "HTTPS://ZELVON.EXAMPLE", "https://", "zelvon.example", ".evil.invalid", "@",
                                  "evil.invalid", "/", "\\", "..", "%2F", "%40", "#", "?", ":443", ":8080",
                                  "javascript:", "file:///etc/passwd", "\t", "\n", " ", "*", "user:pass@"};
// The first entry is the application's own origin and must stay first: main uses index 0 for
// ordinary calls and draws foreign origins from index 1 up.
const char* const kOrigins[] = {"zelvon://localhost", "about:blank", "null", "https://evil.invalid",
                                "zelvon://localhost.evil.invalid", "http://127.0.0.1:8787", ""};

// Field names shared by all commands, so a mutation can give one command a field that belongs to
// another.
const char* const kKeys[] = {"width", "height", "mode", "preset", "expanded", "ignore", "regions", "visualRegions",
                             "viewportWidth", "viewportHeight", "shortcut", "active", "action", "payload", "target",
                             "text", "expectedTarget", "enabled", "mute", "title", "body", "exeName", "x", "y"};

// Draws all random choices of a run from one generator, so a seed repeats the same inputs with the
// same standard library. An added or removed draw shifts every later input of that seed.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : rng_(seed) {}

    // Uniform over 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest 64-bit
    // value; mutate checks for an empty object before it draws from its size.
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }

    // Mixes the three number kinds the JSON library keeps apart: floating, signed and unsigned.
    // The doubles sit around the limits of integer types, such as 2147483648, the first value past
    // a signed 32-bit integer, and 1.8446744073709552e19, the first past an unsigned 64-bit one.
    // The last case gives ordinary sizes, -2000 to 1999.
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
        // A NUL inside a text is a piece of its own length.
        static const std::string_view pieces[] = {"", "Ctrl", "+", "Shift", "Alt", "Super", "Space", "F13", "bottom-center",
                                             "top-left", "pill", "dashboard", "toggle", "start", "stop", "cancel",
                                             "\xF0\x9F\x8E\xA4", "\xC3\xA9", "\xED\xA0\x80", "\xFF", "\n", "\t", "'",
                                             "\"", "%", "\\", "`$(x)`", std::string_view("\0", 1), "é", "İ"};
        // Joins up to five pieces, and one time in twenty adds a run of one letter up to 69999
        // long. Some pieces are not valid UTF-8 (a lone surrogate, a 0xFF byte), so anything that
        // dumps these texts needs the replacing error handler; the default one throws.
        std::string out;
        std::size_t n = below(6);
        for (std::size_t i = 0; i < n; ++i) out += pieces[below(std::size(pieces))];
        if (below(20) == 0) out.append(below(70000), static_cast<char>('a' + below(26)));
        return out;
    }

    // Depth bounds the nesting: past depth 2 the draw is from 0 to 4, which reaches only null,
    // booleans, numbers and text. Up to there, arrays and objects recurse one level deeper.
    json value(int depth = 0) {
        switch (below(depth > 2 ? 5 : 8)) {
            case 0: return nullptr;
            case 1: return below(2) == 0;
            case 2: case 3: return number();
            case 4: return text();
            case 5: {
                json a = json::array();
                // One array in ten may hold up to 299 elements, the others at most five; either
                // may be empty.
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

    // Joins one to five pieces with no regard for syntax. The site followed by "@" and
    // "evil.invalid", for example, starts like the product's address but has evil.invalid as its
    // host, with the site reduced to a user name.
    std::string url() {
        std::string out;
        for (std::size_t i = 1 + below(5); i > 0; --i) out += kUrlPieces[below(std::size(kUrlPieces))];
        return out;
    }

    // Both spellings of a rectangle that the seeds for the interaction regions use: a list of four
    // numbers, or an object with named fields.
    json rect() {
        if (below(2)) return json::array({number(), number(), number(), number()});
        return {{"x", number()}, {"y", number()}, {"width", number()}, {"height", number()}};
    }

    // Takes its own copy, so the seed tables stay intact. One to three edits are applied, and some
    // change nothing, such as erasing a field that is absent; valid calls therefore still occur
    // among the broken ones.
    json mutate(json args) {
        if (below(12) == 0) return value();  // not an object at all
        if (!args.is_object()) args = json::object();
        for (std::size_t i = 1 + below(3); i > 0; --i) {
            // A third of the time, or when no field is left, the key comes from the shared list
            // and may be new to this command; otherwise it is one of the fields present.
            std::string key = args.empty() || below(3) == 0 ? std::string(kKeys[below(std::size(kKeys))])
                                                            : std::next(args.begin(), static_cast<long>(below(args.size()))).key();
            switch (below(4)) {
                case 0: args.erase(key); break;
                case 1: args[key] = value(); break;
                case 2:
                    // Indexing creates a missing field as null, which is not an array, so the else
                    // branch then fills it. For a real array only one element is swapped, which
                    // leaves the rest valid and gets past checks on the outer form.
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

// What a refused call must leave as it was: every value the shell keeps.
std::string shell_state() {
    // The values go into one text, so main can compare the state before and after a call as
    // strings. State added to the shell has to be added here too, or a refused call that changes
    // it goes unnoticed. Each lock is released before the next is taken, so no lock order is
    // imposed.
    json out = json::object();
    out["shortcut"] = *shell::ACTIVE_SHORTCUT.lock();
    {
        auto captured = shell::CAPTURED_MODIFIERS.lock();
        out["captured"] = captured->has_value() ? json(**captured) : json(nullptr);
    }
    {
        auto since = shell::PILL_SHOWN_SINCE.lock();
        // Null stands for an empty optional, which keeps "not shown" apart from any real time
        // count.
        out["shownSince"] = since->has_value() ? json(since->value().time_since_epoch().count()) : json(nullptr);
    }
    {
        auto pill = shell::PILL_STATE.lock();
        const auto rects = [](const std::vector<shell::InteractionRect>& list) {
            json a = json::array();
            for (const auto& r : list) a.push_back({r.x, r.y, r.width, r.height});
            return a;
        };
        out["regions"] = rects(pill->interaction_regions);
        out["visual"] = rects(pill->visual_regions);
        out["dock"] = {pill->dock_preset, pill->docked_x, pill->docked_y, pill->flyout_open, pill->expanded};
    }
    out["flags"] = {shell::CURSOR_PASSTHROUGH.load(),      shell::MEDIA_MUTED.load(),
                    shell::DRAG_OVERLAY_REVEALED.load(),   shell::SHORTCUT_CAPTURE_ACTIVE.load(),
                    shell::SHORTCUT_HELD.load(),           shell::DOCK_DRAG_ACTIVE.load(),
                    shell::RESTART_REQUESTED.load(),       shell::DICTATION_ACTIVE.load()};
    // The fuzzer's texts are not all UTF-8, and some of them are kept.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The desktop's log of operations, less the task that carries an asynchronous command: that
// one reads its arguments on the task it runs on, so a refused call has started it too.
std::vector<std::string> operations() {
    std::vector<std::string> out;
    for (auto& entry : sim::calls())
        if (entry != "spawn_blocking") out.push_back(std::move(entry));
    return out;
}

// Recognises a refusal by its wording alone: a bad argument or a missing permission. Other errors
// do not count, since a command may fail after it has done part of its work. If the shell's
// message for bad arguments is reworded, this must follow, or main's checks on refused calls stop
// applying to them.
bool refused(const sim::PageAnswer& a) {
    if (a.ok || !a.value.is_string()) return false;
    const std::string& text = a.value.get_ref<const std::string&>();
    return text.rfind("invalid argument `", 0) == 0 || text.find(" not allowed for window \"") != std::string::npos;
}

// Within the product's site: its exact address, or a path under it.
bool on_product_site(const std::string& url) {
    // The prefix alone is not enough: the site followed by ".evil.invalid" shares it but is
    // another host. The next character must be '/', so a port, a query or an '@' directly after
    // the host counts as outside as well.
    constexpr std::string_view site = "https://zelvon.example";
    return url.rfind(site, 0) == 0 && (url.size() == site.size() || url[site.size()] == '/');
}

// Returns 1 so that main can report and end in one statement; 2 is the exit status when the shell
// does not start. Arguments are cut to 400 bytes. To reproduce a finding, rerun the same seed from
// the start at least through this input, since generator and shell state carry over.
int fail(long input, const std::string& label, const std::string& name, const json& args, const std::string& what) {
    std::fprintf(stderr, "dispatch_fuzz: input %ld: %s from %s %s: %s\n", input, name.c_str(), label.c_str(),
                 args.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 400).c_str(), what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const long inputs = argc > 1 ? std::atol(argv[1]) : 20000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    // Desktop first, then the shell's own state, then the start on top of both; the restart inside
    // the loop keeps the same order.
    sim::reset();
    shell::reset_shell_state();
    if (shell::run() != 0) {
        std::fprintf(stderr, "dispatch_fuzz: the shell did not start on the simulated desktop\n");
        return 2;
    }
    Mutator m(seed);
    const char* const labels[] = {"main", "dashboard", "scratchpad"};
    // Index of the first opened address not yet checked, so each address is checked once, after
    // the call that led to it.
    std::size_t opened_seen = 0;
    for (long i = 0; i < inputs; ++i) {
        const std::string label = labels[m.below(3)];
        // Now and then a page is not the application's: a navigation away, a foreign frame.
        const bool foreign = m.below(25) == 0;
        const std::string origin = foreign ? kOrigins[1 + m.below(std::size(kOrigins) - 1)] : kOrigins[0];
        // Set for every input, so a foreign origin from an earlier one does not stay with the
        // page.
        sim::set_page_origin(label, origin);
        std::string name;
        json args;
        bool bytes = false;
        // One call in twenty is ungranted, a quarter of the rest are built-in operations, and the
        // remaining 71% or so are shell commands.
        const bool ungranted = m.below(20) == 0;
        if (ungranted) {
            name = kUngranted[m.below(std::size(kUngranted))];
            args = m.value();
        } else if (m.below(4) == 0) {
            const auto& [op, seed_args] = kBuiltinSeeds[m.below(kBuiltinSeeds.size())];
            name = op;
            args = m.mutate(seed_args);
            // Half of these calls get an assembled address. The object test is needed because
            // mutate may have returned something else, and indexing a number or a text by key
            // throws.
            if (op == "opener|open_url" && args.is_object() && m.below(2) == 0) args["url"] = m.url();
        } else {
            // Commands take turns by input number instead of being drawn, which spreads the calls
            // evenly. With 41 commands, 20000 inputs give each about 488 turns, of which roughly
            // 348 reach it; the others go to built-in operations.
            const auto& [command, seed_args] = kSeeds[static_cast<std::size_t>(i) % kSeeds.size()];
            name = command;
            bytes = m.below(50) == 0;
            // One time in fifty the body is a single raw byte in place of JSON arguments.
            args = bytes ? json::binary({static_cast<std::uint8_t>(m.below(256))}) : m.mutate(seed_args);
        }
        const bool builtin = name.find('|') != std::string::npos;
        // Runs everything still queued before the snapshots below; otherwise work left by an
        // earlier input would be blamed on this call.
        while (sim::pump() > 0) {
        }
        const std::string state_before = shell_state();
        const std::vector<std::string> log_before = operations();
        auto answer = sim::invoke_async(label, name, args, bytes);
        // An asynchronous command answers while the queue runs, so the answer is read only once
        // nothing is left. A second answer would also have arrived by then and shows in the count.
        while (sim::pump() > 0) {
        }
        const sim::PageAnswer a = *answer;
        if (a.times != 1) return fail(i, label, name, args, "answered " + std::to_string(a.times) + " times");
        // Keeps the seed table honest: a misspelt or removed command would otherwise pass as one
        // more call that ended in an error.
        if (!builtin && !a.ok && a.value == json(sim::not_found_error(name)))
            return fail(i, label, name, args, "the command was not recognised");
        // An error alone is not enough here. It has to be a recognised refusal, because an
        // operation that ran and then failed would also answer with an error.
        if ((ungranted || (builtin && foreign)) && (a.ok || !refused(a)))
            return fail(i, label, name, args,
                        "an operation that is not granted answered " + a.value.dump(-1, ' ', false, json::error_handler_t::replace));
        if (refused(a)) {
            if (shell_state() != state_before) return fail(i, label, name, args, "a refused call changed the shell's state");
            if (operations() != log_before) {
                const auto after = operations();
                // The log is compared whole, and the first new entry is at the old length: with 12
                // entries before, entry 12 is the one named. A log that has not grown has no such
                // entry and is reported as "(fewer)".
                return fail(i, label, name, args,
                            "a refused call was followed by the operation \"" +
                                (after.size() > log_before.size() ? after[log_before.size()] : std::string("(fewer)")) + "\"");
            }
        }
        // Checked after every input, whatever it called and however it was answered.
        const std::vector<std::string> opened = sim::opened_urls();
        for (; opened_seen < opened.size(); ++opened_seen)
            if (!on_product_site(opened[opened_seen]))
                return fail(i, label, name, args, "opened " + opened[opened_seen] + ", outside the product's site");
        // Now and then the desktop starts over, so that no state is fuzzed only once.
        if (m.below(500) == 0) {
            sim::reset();
            // Has to go back along with the desktop: left at 7, it would skip the first seven
            // addresses of a list that starts afresh.
            opened_seen = 0;
            shell::reset_shell_state();
            if (shell::run() != 0) return 2;
        }
    }
    // Reached only when every input passed. The cast matches %llu on platforms where the 64-bit
    // type is unsigned long.
    std::printf("dispatch_fuzz: %ld inputs over %zu commands and %zu built-in operations, seed %llu, no finding\n",
                inputs, kSeeds.size(), kBuiltinSeeds.size() + std::size(kUngranted),
                static_cast<unsigned long long>(seed));
    return 0;
}

/*
 * Models the keyboard, the cursor, the foreground window and other programs' windows and
 * processes. Tests set this state at once or schedule key and focus changes for a later simulated
 * time; the platform functions read it back. Nothing runs when a scheduled change falls due: it is
 * applied by the next key or foreground query, so the clock has to be moved first. wait_for_input
 * ties this together by moving the clock itself and by comparing a shared change counter with what
 * each thread last saw.
 */
#include "platform/sim/sim_input.hpp"

#include "platform/sim/sim_app.hpp"

#include <algorithm>
#include <bitset>
#include <map>
#include <thread>
#include <vector>

#include "zelvon/platform/system.hpp"

namespace zelvon::sim {
namespace {

struct NativeWindow {
    std::uint32_t pid = 0;
    std::u16string title;
    platform::Hwnd parent = 0;
};

struct KeyChange {
    platform::Instant at;
    int vk;
    bool down;
};

struct Input {
    std::bitset<256> keys;
    std::vector<KeyChange> scheduled;
    std::vector<std::pair<platform::Instant, platform::Hwnd>> focus_moves;
    platform::Point cursor;
    platform::Hwnd foreground = 0;
    bool buttons_swapped = false;
    bool keys_readable = true;
    // In creation order, which is the order child enumeration visits them.
    std::vector<std::pair<platform::Hwnd, NativeWindow>> windows;
    std::map<std::uint32_t, std::u16string> images;
    std::vector<std::optional<platform::Instant>> waits;
    int wakes = 0;
    std::uint64_t changes = 0;  // of keys, cursor and wakes
    // The value of changes each thread last noticed in wait_for_input. A thread not yet listed
    // starts at 0, so its first wait returns at once if anything has changed since reset.
    std::map<std::thread::id, std::uint64_t> seen;  // by the waiting threads
};

Input& input() {
    static Input i;
    return i;
}

const ResetHook reset_hook([] { input() = Input{}; });

NativeWindow* find(platform::Hwnd hwnd) {
    for (auto& [h, w] : input().windows)
        if (h == hwnd) return &w;
    return nullptr;
}

// Applies the scheduled changes that are due.
void settle_keys() {
    auto& in = input();
    platform::Instant t = platform::now();
    // The sort is stable, so changes due at the same instant apply in the order they were
    // scheduled: a press and release with equal times ends released.
    std::stable_sort(in.scheduled.begin(), in.scheduled.end(),
                     [](const KeyChange& a, const KeyChange& b) { return a.at < b.at; });
    while (!in.scheduled.empty() && in.scheduled.front().at <= t) {
        auto c = in.scheduled.front();
        in.scheduled.erase(in.scheduled.begin());
        // Codes outside 0 to 255 are discarded, as they have no bit in the set.
        if (c.vk >= 0 && c.vk < 256) in.keys.set(static_cast<std::size_t>(c.vk), c.down);
    }
}

// The same scheme for focus: when several moves are due, the latest one decides the foreground
// window.
void settle_focus() {
    auto& in = input();
    platform::Instant t = platform::now();
    std::stable_sort(in.focus_moves.begin(), in.focus_moves.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    while (!in.focus_moves.empty() && in.focus_moves.front().first <= t) {
        in.foreground = in.focus_moves.front().second;
        in.focus_moves.erase(in.focus_moves.begin());
    }
}

// Goes depth first, each child before its own children. The shared go_on flag carries a false from
// the callback up through every level, ending the whole walk and not just the current branch.
void visit_children(platform::Hwnd parent, const std::function<bool(platform::Hwnd)>& visit, bool& go_on) {
    // Copy: the callback may query windows.
    std::vector<platform::Hwnd> children;
    {
        Guard g(mutex());
        for (auto& [h, w] : input().windows)
            if (w.parent == parent) children.push_back(h);
    }
    for (platform::Hwnd child : children) {
        if (!go_on) return;
        go_on = visit(child);
        if (go_on) visit_children(child, visit, go_on);
    }
}

}  // namespace

std::vector<std::optional<platform::Instant>> input_waits() {
    Guard g(mutex());
    return input().waits;
}

int input_wakes() {
    Guard g(mutex());
    return input().wakes;
}

void set_key(int vk, bool down) {
    Guard g(mutex());
    // Counted even if the key already had this state or the code is out of range, so waiting
    // threads still notice the call.
    ++input().changes;
    if (vk >= 0 && vk < 256) input().keys.set(static_cast<std::size_t>(vk), down);
}

void set_keys(std::initializer_list<int> down) {
    Guard g(mutex());
    ++input().changes;
    input().keys.reset();
    // Pending changes are dropped too, or a key scheduled earlier would later disturb the state
    // set here.
    input().scheduled.clear();
    for (int vk : down) set_key(vk, true);
}

void release_keys() {
    Guard g(mutex());
    ++input().changes;
    input().keys.reset();
    input().scheduled.clear();
}

void schedule_key(int vk, bool down, std::chrono::nanoseconds after) {
    Guard g(mutex());
    // Scheduling does not raise changes; wait_for_input finds the entry in the list itself.
    input().scheduled.push_back(
        {platform::now() + std::chrono::duration_cast<platform::Clock::duration>(after), vk, down});
}

void set_cursor(std::int32_t x, std::int32_t y) {
    Guard g(mutex());
    ++input().changes;
    input().cursor = {x, y};
}

platform::Point cursor() {
    Guard g(mutex());
    return input().cursor;
}

void set_foreground(platform::Hwnd hwnd) {
    Guard g(mutex());
    // Focus moves already scheduled stay pending and will override this once due.
    input().foreground = hwnd;
}

void schedule_foreground(platform::Hwnd hwnd, std::chrono::nanoseconds after) {
    Guard g(mutex());
    input().focus_moves.emplace_back(platform::now() + std::chrono::duration_cast<platform::Clock::duration>(after),
                                     hwnd);
}

void add_native_window(platform::Hwnd hwnd, std::uint32_t pid, std::u16string title, platform::Hwnd parent) {
    Guard g(mutex());
    // A known handle is overwritten in place, so it keeps its position in the enumeration order.
    if (NativeWindow* w = find(hwnd)) {
        *w = {pid, std::move(title), parent};
        return;
    }
    input().windows.emplace_back(hwnd, NativeWindow{pid, std::move(title), parent});
}

void close_native_window(platform::Hwnd hwnd) {
    Guard g(mutex());
    std::vector<platform::Hwnd> doomed{hwnd};
    // Closing a window closes its descendants: the list grows while it is walked, so children
    // added here are searched for their own children in turn. Indexing is needed because push_back
    // can invalidate iterators.
    for (std::size_t i = 0; i < doomed.size(); ++i)
        for (auto& [h, w] : input().windows)
            if (w.parent == doomed[i]) doomed.push_back(h);
    auto& ws = input().windows;
    ws.erase(std::remove_if(ws.begin(), ws.end(),
                            [&](const auto& e) { return std::find(doomed.begin(), doomed.end(), e.first) != doomed.end(); }),
             ws.end());
    // A closed window cannot stay in the foreground; 0 means no window has it.
    if (std::find(doomed.begin(), doomed.end(), input().foreground) != doomed.end()) input().foreground = 0;
}

void set_window_title(platform::Hwnd hwnd, std::u16string title) {
    Guard g(mutex());
    if (NativeWindow* w = find(hwnd)) w->title = std::move(title);
}

void set_buttons_swapped(bool swapped) {
    Guard g(mutex());
    input().buttons_swapped = swapped;
}

void set_key_states_readable(bool readable) {
    Guard g(mutex());
    input().keys_readable = readable;
}

void set_process_image(std::uint32_t pid, std::u16string path) {
    Guard g(mutex());
    input().images[pid] = std::move(path);
}

void remove_process(std::uint32_t pid) {
    Guard g(mutex());
    input().images.erase(pid);
}

}  // namespace zelvon::sim

namespace zelvon::platform {

std::int16_t get_async_key_state(int vk) {
    sim::Guard g(sim::mutex());
    // Due changes are applied before the readability check, so they are not lost while states are
    // unreadable.
    sim::settle_keys();
    if (!sim::input().keys_readable) return 0;
    const auto& keys = sim::input().keys;
    auto is = [&](int k) { return k >= 0 && k < 256 && keys.test(static_cast<std::size_t>(k)); };
    bool down = is(vk);
    // A generic modifier is also down when either of its sided codes is. After set_key(0xA0, true)
    // VK_SHIFT reads as down, but setting VK_SHIFT does not make 0xA0 read as down.
    if (vk == VK_SHIFT) down = down || is(0xA0) || is(0xA1);
    if (vk == VK_CONTROL) down = down || is(0xA2) || is(0xA3);
    if (vk == VK_MENU) down = down || is(0xA4) || is(0xA5);
    // The high bit alone marks a key that is down; the low bit is not modelled.
    return down ? static_cast<std::int16_t>(0x8000) : std::int16_t{0};
}

int primary_mouse_button() {
    sim::Guard g(sim::mutex());
    return sim::input().buttons_swapped ? VK_RBUTTON : VK_LBUTTON;
}

bool key_states_readable() {
    sim::Guard g(sim::mutex());
    return sim::input().keys_readable;
}

OsResult<Point> get_cursor_pos() {
    // An armed failure wins over the stored position and uses up one of its times.
    if (auto code = sim::failure_code("get_cursor_pos")) return Err{*code};
    sim::Guard g(sim::mutex());
    return sim::input().cursor;
}

Hwnd get_foreground_window() {
    sim::Guard g(sim::mutex());
    sim::settle_focus();
    return sim::input().foreground;
}

bool is_window(Hwnd hwnd) {
    sim::Guard g(sim::mutex());
    // Handles are looked up among the other programs' windows and then among the application's
    // own.
    return hwnd != 0 && (sim::find(hwnd) != nullptr || sim::window_by_hwnd(hwnd) != nullptr);
}

std::uint32_t window_process_id(Hwnd hwnd) {
    sim::Guard g(sim::mutex());
    if (const sim::NativeWindow* w = sim::find(hwnd)) return w->pid;
    if (hwnd != 0 && sim::window_by_hwnd(hwnd)) return sim::OWN_PROCESS_ID;
    // 0 stands for a handle that belongs to no known window.
    return 0;
}

std::u16string window_text(Hwnd hwnd, std::size_t max_units) {
    sim::Guard g(sim::mutex());
    const sim::NativeWindow* w = sim::find(hwnd);
    if (!w || max_units == 0) return {};  // the application's own windows read untitled
    // With max_units 5 at most 4 units come back, and with 1 none do.
    return w->title.substr(0, max_units - 1);  // room for the terminating null
}

void enum_child_windows(Hwnd parent, const std::function<bool(Hwnd)>& visit) {
    bool go_on = true;
    sim::visit_children(parent, visit, go_on);
}

std::optional<std::u16string> process_image_path(std::uint32_t pid, std::size_t max_units) {
    sim::Guard g(sim::mutex());
    if (pid == 0) return std::nullopt;
    auto it = sim::input().images.find(pid);
    if (it == sim::input().images.end()) return std::nullopt;
    // The terminating null needs room as well: a path of 10 units fits max_units 11 but not 10.
    // Unlike a window title it is refused, not cut short.
    if (it->second.size() + 1 > max_units) return std::nullopt;  // the buffer is too small
    return it->second;
}

// As a thread would sleep: returns at once after a change, otherwise the clock moves
// to the deadline or to the next scheduled key change, whichever comes first. With
// neither there is nobody else to move the clock, so it returns at once.
void wait_for_input(std::optional<Instant> deadline) {
    sim::Guard g(sim::mutex());
    auto& in = sim::input();
    // Noted even when the wait returns at once, so input_waits() lists every call.
    in.waits.push_back(deadline);
    std::uint64_t& seen = in.seen[std::this_thread::get_id()];
    // Several changes since the last wait end only one wait, because the counter is caught up in a
    // single step.
    if (seen != in.changes) {
        seen = in.changes;
        return;
    }
    std::optional<Instant> until = deadline;
    // With a deadline 50 ms away and a key due in 20 ms, the clock moves 20 ms. Scheduled focus
    // moves are not considered.
    for (const auto& c : in.scheduled)
        if (!until || c.at < *until) until = c.at;
    // Only time passes here; the key itself changes at the next get_async_key_state. A moment
    // already reached moves nothing.
    if (until && *until > now()) sim::advance(*until - now());
}

void wake_input_waiters() {
    sim::Guard g(sim::mutex());
    ++sim::input().wakes;
    // Raising the counter makes the next wait of each thread return at once, even one that begins
    // after this call.
    ++sim::input().changes;
}

}  // namespace zelvon::platform

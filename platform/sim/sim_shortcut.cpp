/*
 * Simulates system-wide shortcuts with two lists: what the application registered and what another
 * program holds. Registering puts a value on the first list unless either list already has it, and
 * unregistering takes it off. A simulated key press is checked against the first list before it
 * reaches the builder's handler. The lists are read and changed under the simulator's mutex, while
 * the handler is called after the mutex is released.
 */
#include "platform/sim/sim_shortcut.hpp"

#include <algorithm>

#include "platform/sim/sim_app.hpp"

namespace zelvon::sim {
namespace {

using platform::ShortcutValue;
using platform::describe_shortcut;

struct ShortcutModel {
    std::vector<ShortcutValue> registered;
    std::vector<ShortcutValue> elsewhere;
};

ShortcutModel& model() {
    static ShortcutModel m;
    return m;
}

// When the hook runs both lists start empty again, so shortcuts of one test do not refuse those of
// the next.
const ResetHook reset_hook([] { model() = ShortcutModel{}; });

bool contains(const std::vector<ShortcutValue>& list, const ShortcutValue& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

void take_shortcut_elsewhere(std::string_view text) {
    auto v = platform::parse_shortcut(text);
    Guard g(mutex());
    if (v) model().elsewhere.push_back(*v);
}

std::vector<std::string> registered_shortcuts() {
    Guard g(mutex());
    std::vector<std::string> out;
    for (const auto& v : model().registered) out.push_back(describe_shortcut(v));
    return out;
}

}  // namespace zelvon::sim

namespace zelvon::platform {

bool shortcut_is_registered(AppHandle, const ShortcutValue& value) {
    sim::Guard g(sim::mutex());
    return sim::contains(sim::model().registered, value);
}

Result<void> register_shortcut(AppHandle, const ShortcutValue& value) {
    sim::Guard g(sim::mutex());
    std::string name = sim::describe_shortcut(value);
    // Logged ahead of both refusals, so a failed attempt still shows in the operation log.
    sim::record("register_shortcut " + name);
    if (auto e = sim::failure("register_shortcut")) return err(*e);
    if (sim::contains(sim::model().elsewhere, value) || sim::contains(sim::model().registered, value))
        return err("HotKey already registered: " + name);
    sim::model().registered.push_back(value);
    return {};
}

Result<void> unregister_shortcut(AppHandle, const ShortcutValue& value) {
    sim::Guard g(sim::mutex());
    sim::record("unregister_shortcut " + sim::describe_shortcut(value));
    if (auto e = sim::failure("unregister_shortcut")) return err(*e);
    auto& r = sim::model().registered;
    // Removing a value that is not registered changes nothing and still succeeds.
    r.erase(std::remove(r.begin(), r.end(), value), r.end());
    return {};
}

}  // namespace zelvon::platform

namespace zelvon::sim {

bool report_shortcut(std::string_view text, platform::ShortcutState state) {
    auto value = platform::parse_shortcut(text);
    if (!value) return false;
    decltype(platform::Builder::on_shortcut) handler;
    {
        Guard g(mutex());
        const platform::Builder* b = builder();
        // A combination held only by another program is not on this list, so it is not reported
        // either.
        if (!contains(model().registered, *value) || !b || !b->on_shortcut) return false;
        handler = b->on_shortcut;
    }
    handler(platform::AppHandle{}, *value, state);
    return true;
}

}  // namespace zelvon::sim

// The notification-area icon and its menu on the simulated desktop.
#include "platform/sim/sim_tray.hpp"

#include <utility>

namespace zelvon::sim {
namespace {

constexpr const char* TRAY_ID = "tray-icon-1";

struct Tray {
    std::optional<platform::TraySpec> spec;
    platform::AppHandle app;
    int builds = 0;
    int menu_opens = 0;
};

Tray& state() {
    static Tray t;
    return t;
}

const ResetHook reset_tray([] { state() = Tray{}; });

}  // namespace

// The pointer leads into the shared state, so a later build or reset changes or ends what it
// shows.
const platform::TraySpec* tray() {
    Guard g(mutex());
    return state().spec ? &*state().spec : nullptr;
}

int tray_builds() {
    Guard g(mutex());
    return state().builds;
}

int tray_menu_opens() {
    Guard g(mutex());
    return state().menu_opens;
}

// Does nothing, not even a log entry, before a tray is built. The handler and its app handle are
// copied out under the lock and called after it, so a handler that builds a new tray does not
// replace the function it is running in.
void choose_tray_item(const std::string& id) {
    std::function<void(platform::AppHandle, const std::string&)> handler;
    platform::AppHandle app;
    {
        Guard g(mutex());
        if (!state().spec) return;
        handler = state().spec->on_menu;
        app = state().app;
    }
    record("tray menu " + id);
    if (handler) handler(app, id);
}

void tray_icon_event(platform::TrayIconEvent event) {
    std::function<void(platform::AppHandle, const platform::TrayIconEvent&)> handler;
    platform::AppHandle app;
    {
        Guard g(mutex());
        if (!state().spec) return;
        handler = state().spec->on_icon;
        app = state().app;
    }
    // Whatever id the caller put in the event is replaced, so the handler sees the same one each
    // time.
    event.id = TRAY_ID;
    if (handler) handler(app, event);
    // The facility's default: the menu opens on the release of the left or right button.
    if (event.kind == platform::TrayIconEvent::Kind::Click && event.state == platform::ButtonState::Up &&
        event.button != platform::MouseButton::Middle) {
        Guard g(mutex());
        ++state().menu_opens;
    }
}

void click_tray_icon(platform::MouseButton button) {
    using Kind = platform::TrayIconEvent::Kind;
    // With a tray built, one left click sends Down, then Up, and raises the menu count by 1 at the
    // Up; a middle click sends both events and leaves the count alone.
    tray_icon_event({Kind::Click, button, platform::ButtonState::Down, {}, 0, 0});
    tray_icon_event({Kind::Click, button, platform::ButtonState::Up, {}, 0, 0});
}

}  // namespace zelvon::sim

namespace zelvon::platform {

Result<void> check_menu_item(const MenuItem& item) {
    if (auto e = sim::failure("menu_item")) return err(*e);
    sim::record("menu item " + item.id);
    return {};
}

Result<void> build_tray(AppHandle app, TraySpec spec) {
    sim::Guard g(sim::mutex());
    // Both switches are tested before anything changes, so a failed build keeps the earlier tray
    // and count. A second success replaces the tray and brings the count to 2.
    if (auto e = sim::failure("tray_menu")) return err(*e);
    if (auto e = sim::failure("tray_icon")) return err(*e);
    auto& t = sim::state();
    t.spec = std::move(spec);
    t.app = app;
    ++t.builds;
    sim::record("build_tray");
    return {};
}

}  // namespace zelvon::platform

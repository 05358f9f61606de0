// Shared by every backend: the builder only records what the shell adds, in order.
#include "zelvon/platform/app.hpp"

namespace zelvon::platform {

// Appends the name to `added` and keeps the handler. A second call lists the name again but
// replaces the handler; the other methods that take one do the same.
Builder& Builder::single_instance(decltype(on_second_instance) fn) {
    added.emplace_back("single_instance");
    on_second_instance = std::move(fn);
    return *this;
}
Builder& Builder::global_shortcut(decltype(on_shortcut) fn) {
    added.emplace_back("global_shortcut");
    on_shortcut = std::move(fn);
    return *this;
}
// Has no handler to keep, so the entry in `added` is the only trace of the call.
Builder& Builder::clipboard() {
    added.emplace_back("clipboard");
    return *this;
}
Builder& Builder::opener() {
    added.emplace_back("opener");
    return *this;
}
Builder& Builder::updater() {
    added.emplace_back("updater");
    return *this;
}
Builder& Builder::process() {
    added.emplace_back("process");
    return *this;
}
Builder& Builder::window_event(decltype(on_window_event) fn) {
    added.emplace_back("window_event");
    on_window_event = std::move(fn);
    return *this;
}
Builder& Builder::command_handler(decltype(on_command) fn) {
    added.emplace_back("command_handler");
    on_command = std::move(fn);
    return *this;
}
// Only stores the function; nothing here runs it. Returning the builder lets the calls be chained.
Builder& Builder::setup(decltype(on_setup) fn) {
    added.emplace_back("setup");
    on_setup = std::move(fn);
    return *this;
}

}  // namespace zelvon::platform

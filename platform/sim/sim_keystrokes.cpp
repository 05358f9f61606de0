/*
 * Turns simulated key events into lines of text in one process-wide list that tests can read back.
 * KeystrokeSimulator::key asks for a scripted failure first, then sends each event through
 * describe and send, which append to the list under the simulation mutex. Each simulator also
 * remembers the keys it pressed and has not released, so that its destructor can let them go. The
 * reset hook clears only the shared list; held keys belong to the simulator object and last as
 * long as it does.
 */
#include "platform/sim/sim_keystrokes.hpp"

#include <algorithm>
#include <cstdio>

namespace zelvon::sim {
namespace {

std::vector<std::string>& sent() {
    static std::vector<std::string> s;
    return s;
}

const ResetHook reset_hook([] { sent().clear(); });

const char* switch_name(platform::KeyDirection d) {
    switch (d) {
        case platform::KeyDirection::Press: return "keystroke_press";
        case platform::KeyDirection::Release: return "keystroke_release";
        case platform::KeyDirection::Click: return "keystroke_click";
    }
    return "keystroke_click";
}

// Virtual keys become at least two hex digits, and other kinds become the code point encoded as
// UTF-8 in quotes. For U+00E9 the two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string describe(const platform::Key& k) {
    if (k.kind == platform::Key::Kind::VirtualKey) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(k.code));
        return buf;
    }
    std::string utf8;
    char32_t c = k.code;
    if (c < 0x80) {
        utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    return "\"" + utf8 + "\"";
}

void send(const char* dir, const platform::Key& k) {
    Guard g(mutex());
    sent().push_back(std::string(dir) + " " + describe(k));
}

}  // namespace

std::vector<std::string> sent_keys() {
    Guard g(mutex());
    return sent();
}

void clear_sent_keys() {
    Guard g(mutex());
    sent().clear();
}

void fail_keystroke(platform::KeyDirection direction, std::string text, int times) {
    fail(switch_name(direction), std::move(text), times);
}

}  // namespace zelvon::sim

namespace zelvon::platform {

struct KeystrokeSimulator::Impl {
    // Pressed and not yet released, in the order pressed.
    std::vector<Key> held;
};

KeystrokeSimulator::KeystrokeSimulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeystrokeSimulator::KeystrokeSimulator(KeystrokeSimulator&&) noexcept = default;
KeystrokeSimulator& KeystrokeSimulator::operator=(KeystrokeSimulator&&) noexcept = default;

Result<KeystrokeSimulator> KeystrokeSimulator::create() {
    if (auto e = sim::failure("keystroke_create")) return err(*e);
    return KeystrokeSimulator(std::make_unique<Impl>());
}

KeystrokeSimulator::~KeystrokeSimulator() {
    // A moved-from simulator has a null impl_ and must send nothing, since its held keys went to
    // the new owner.
    if (!impl_) return;
    // Latest pressed goes up first: Ctrl then V held gives V up, then Ctrl up.
    for (auto it = impl_->held.rbegin(); it != impl_->held.rend(); ++it) sim::send("up", *it);
}

Result<void> KeystrokeSimulator::key(Key key, KeyDirection direction) {
    // Failing before the switch keeps a failed call free of effects: nothing is sent and held is
    // unchanged, so a press that failed gets no release at destruction.
    if (auto e = sim::failure(sim::switch_name(direction))) return err(*e);
    auto same = [&](const Key& k) { return k.kind == key.kind && k.code == key.code; };
    auto& held = impl_->held;
    switch (direction) {
        case KeyDirection::Press:
            sim::send("down", key);
            // A repeated press is sent again but held once, so discarding the simulator sends a
            // single up for it.
            if (std::none_of(held.begin(), held.end(), same)) held.push_back(key);
            break;
        case KeyDirection::Release:
            sim::send("up", key);
            // Releasing a key that was not held is still sent; the erase then removes nothing.
            held.erase(std::remove_if(held.begin(), held.end(), same), held.end());
            break;
        case KeyDirection::Click:
            sim::send("down", key);
            sim::send("up", key);
            break;
    }
    return {};
}

}  // namespace zelvon::platform

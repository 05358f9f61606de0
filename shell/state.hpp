#pragma once
// The shell's process-wide run-time state: four values behind their own locks and
// eight atomic flags. Commands, handlers and the shell's threads share nothing else.
//
// Rules: hold a lock only for a short read or replace, never two at once, and
// release it before any window operation (set_window_mode and open_pill_flyout
// alone change the pill window under the PILL_STATE lock). Flags are read with
// load() and written with exchange(); where the old value matters, use the one
// exchange() returns.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/wire.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::shell {

// What a lock's users answer when a holder failed inside it.
inline constexpr const char* POISONED_LOCK_ERROR = "poisoned lock: another task failed inside";

// Ends the process after an internal failure that leaves shared state unusable.
[[noreturn]] void fatal_internal_error(const std::string& what);

// A value behind its own mutex. A holder that leaves by an exception marks the
// value poisoned: later holders still get it and decide what that means for them.
template <class T>
class Guarded {
public:
    class Lock {
    public:
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        bool poisoned() const { return owner_->poisoned_.load(); }
        ~Lock() {
            if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        friend class Guarded;
        Lock(Guarded* owner, const char* fatal_name) : lock_(owner->mutex_), owner_(owner) {
            if (fatal_name && poisoned()) fatal_internal_error(std::string("poisoned lock: ") + fatal_name);
        }
        std::unique_lock<std::mutex> lock_;
        Guarded* owner_;
        int exceptions_ = std::uncaught_exceptions();
    };

    explicit Guarded(T initial = T{}) : value_(initial), initial_(std::move(initial)) {}

    Lock lock() { return Lock(this, nullptr); }
    // For values whose every user treats a poisoned lock as fatal.
    Lock lock_or_die(const char* name) { return Lock(this, name); }
    // Back to the initial value, unpoisoned, as at process start.
    void reset() {
        std::lock_guard<std::mutex> g(mutex_);
        value_ = initial_;
        poisoned_.store(false);
    }

private:
    std::mutex mutex_;
    T value_;
    const T initial_;
    std::atomic<bool> poisoned_{false};
};

// An atomic boolean that offers only a load and an exchange, sequentially consistent.
class Flag {
public:
    constexpr explicit Flag(bool initial) : value_(initial), initial_(initial) {}
    bool load() const { return value_.load(std::memory_order_seq_cst); }
    bool exchange(bool v) { return value_.exchange(v, std::memory_order_seq_cst); }
    void reset() { value_.exchange(initial_); }

private:
    std::atomic<bool> value_;
    const bool initial_;
};

struct PillState {
    std::vector<InteractionRect> interaction_regions;
    std::vector<InteractionRect> visual_regions;
    std::string dock_preset;
    double docked_x = 0.0;
    double docked_y = 0.0;
    bool flyout_open = false;
    bool expanded = false;
};

// Since when a shown pill has waited for its page's visible region; none while a
// region or the whole window shows.
extern Guarded<std::optional<platform::Instant>> PILL_SHOWN_SINCE;
// The last modifier-only chord held during shortcut capture.
extern Guarded<std::optional<std::string>> CAPTURED_MODIFIERS;
// The shortcut text in force; empty until start-up registered the default one.
extern Guarded<std::string> ACTIVE_SHORTCUT;
extern Guarded<PillState> PILL_STATE;

extern Flag CURSOR_PASSTHROUGH;       // initially true
extern Flag MEDIA_MUTED;
extern Flag DRAG_OVERLAY_REVEALED;
extern Flag SHORTCUT_CAPTURE_ACTIVE;
extern Flag SHORTCUT_HELD;
extern Flag DOCK_DRAG_ACTIVE;
extern Flag RESTART_REQUESTED;
extern Flag DICTATION_ACTIVE;

// The uses that depend on a flag's previous value, each one exchange.
// True only for the first caller in the life of the process.
inline bool claim_restart() { return !RESTART_REQUESTED.exchange(true); }
// A press is reported only when the shortcut was not held; a release only when it was.
inline bool note_shortcut_pressed() { return !SHORTCUT_HELD.exchange(true); }
inline bool note_shortcut_released() { return SHORTCUT_HELD.exchange(false); }
// Sets capture on or off; answers whether it was on before.
inline bool swap_shortcut_capture(bool active) { return SHORTCUT_CAPTURE_ACTIVE.exchange(active); }
// True only when no drag was in progress.
inline bool claim_dock_drag() { return !DOCK_DRAG_ACTIVE.exchange(true); }
// Clears the dictation flag; answers whether a dictation was active.
inline bool end_dictation() { return DICTATION_ACTIVE.exchange(false); }

// Every value back to its initial value, as a fresh process starts.
void reset_shell_state();

}  // namespace zelvon::shell

#pragma once
// The keystroke simulator: created with its default settings for each use; every
// key still held is released when it is discarded.
#include <cstdint>
#include <memory>
#include <string>

#include "zelvon/platform/result.hpp"

namespace zelvon::platform {

enum class KeyDirection { Press, Release, Click };

struct Key {
    enum class Kind { VirtualKey, Unicode } kind = Kind::VirtualKey;
    std::uint32_t code = 0;  // virtual-key code, or a Unicode scalar value
    static Key vk(std::uint32_t c) { return {Kind::VirtualKey, c}; }
    static Key unicode(char32_t c) { return {Kind::Unicode, static_cast<std::uint32_t>(c)}; }
};

// The simulator's error texts, the same whichever backend serves: a fixed prefix,
// a detail and a closing ")".
namespace keystroke_error {
// The system inserted fewer input events than were sent.
inline constexpr const char* NOT_ALL_SENT =
    "simulating input failed: (not all input events were sent. they may have been blocked by UIPI)";
// No key of the active keyboard layout types the character.
inline constexpr const char* NO_KEY_FOR_CHARACTER =
    "you tried to simulate invalid input: (key state could not be converted to u32)";
// The key that types the character has no scan code.
inline constexpr const char* NO_SCAN_CODE =
    "error when mapping keycode to keysym: (Could not translate the character to the corresponding "
    "virtual-key code and shift state for the current keyboard)";
inline constexpr const char* SCAN_CODE_TOO_WIDE =
    "you tried to simulate invalid input: (scan code did not fit into u16)";
}  // namespace keystroke_error

class KeystrokeSimulator {
public:
    struct Impl;
    static Result<KeystrokeSimulator> create();
    KeystrokeSimulator(KeystrokeSimulator&&) noexcept;
    KeystrokeSimulator& operator=(KeystrokeSimulator&&) noexcept;
    ~KeystrokeSimulator();  // releases every key still held

    Result<void> key(Key key, KeyDirection direction);

private:
    explicit KeystrokeSimulator(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelvon::platform

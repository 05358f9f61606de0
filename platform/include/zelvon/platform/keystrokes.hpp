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

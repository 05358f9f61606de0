#pragma once
// Pasting the dictated text: Ctrl+V into the window captured when the recording
// started, only once no modifier is held and that window still has the focus.
#include <chrono>
#include <cstdint>
#include <optional>

#include "shell/commands.hpp"

namespace zelvon::shell {

inline constexpr const char* ERR_MODIFIER_STILL_HELD =
    "Tombol modifier masih ditahan; teks hanya disalin ke clipboard.";
inline constexpr const char* ERR_TARGET_CHANGED = "Target aplikasi berubah; teks hanya disalin ke clipboard.";
inline constexpr const char* ERR_TARGET_ELEVATED =
    "Aplikasi tujuan berjalan sebagai administrator; teks hanya disalin ke clipboard.";
inline constexpr std::uint32_t VK_V = 0x56;

inline constexpr int PASTE_MODIFIER_ATTEMPTS = 30;
inline constexpr std::chrono::milliseconds PASTE_MODIFIER_RETRY{20};
inline constexpr std::chrono::milliseconds PASTE_SETTLE{60};

// Sleeps and blocks: runs on the blocking pool only.
Result<void> paste_into_target(std::optional<Handle> expected_target);

}  // namespace zelvon::shell

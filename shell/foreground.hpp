#pragma once
// The window that has the keyboard focus, and a description of it: which
// executable owns it and its title.
#include <cstdint>
#include <optional>
#include <string>

#include "shell/commands.hpp"
#include "zelvon/platform/native.hpp"

namespace zelvon::shell {

// A frame window whose real application runs in another process.
inline constexpr const char* FRAME_HOST_EXE = "applicationframehost.exe";
inline constexpr std::size_t TITLE_BUFFER_UNITS = 512;
inline constexpr std::size_t IMAGE_PATH_BUFFER_UNITS = 1024;

// The lower-cased executable file name of a process, or none.
std::optional<std::string> process_exe_name(std::uint32_t pid);

struct HostedAppSearch {
    std::uint32_t host_pid = 0;
    std::uint32_t found_pid = 0;  // 0 while none is found
};
// Child enumeration callback: false (stop) at the first child of another process.
bool find_hosted_app_child(platform::Hwnd child, HostedAppSearch& search);

}  // namespace zelvon::shell

#pragma once
// Where the program keeps what it writes: folders and files that are this user's alone, in
// the user's runtime or home folders, never in a shared place such as /tmp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zelvon/platform/result.hpp"

namespace zelvon::linux_desktop {

// The user's home: HOME when it names a folder, else the account's home from the user
// database (HOME is unset under `su -c`, some services and cron). None when neither exists.
std::optional<std::filesystem::path> user_home();

// An XDG base folder: the variable when it holds an absolute path, else `under_home` inside
// the home. None when there is no home.
std::optional<std::filesystem::path> xdg_base(const char* variable, const char* under_home);

// Makes `dir` closed (0700), with any missing parents made 0700 too, or accepts one that is
// already there when it is a real folder (no link) of this user closed to everybody else.
// A folder of ours that is open to others is closed when `close_if_open` (folders earlier
// versions made with the default mode), refused otherwise. The error says why.
platform::Result<void> ensure_private_dir(const std::filesystem::path& dir, bool close_if_open);

// The folder for sockets and other short-lived files: XDG_RUNTIME_DIR when it is this user's
// alone, else a closed folder of the program's own in the user's cache folder.
platform::Result<std::filesystem::path> private_runtime_dir(const std::string& id);

// Writes a new file readable by this user only; fails, writing nothing, when anything (a
// file or a link) is already at `path`.
platform::Result<void> write_new_private_file(const std::filesystem::path& path, std::string_view data);

}  // namespace zelvon::linux_desktop

#pragma once
// The simulated desktop's child processes, registry and executable path, as tests
// see them. "reg" is answered from the registry below; every other known program
// is only recorded.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvon::sim {

struct SimProcess {
    std::string program;
    std::vector<std::string> args;
    bool waited = false;  // run_hidden (true) or spawn_hidden (false)
};
// Every child process started, in order. Failure switches: "run_hidden" and
// "spawn_hidden" (cannot start), "reg add", "reg delete", "reg query" (that run of reg
// cannot start), "current_exe_path" (by code).
std::vector<SimProcess> processes();

struct RegistryValue {
    std::string type;  // "REG_SZ", ...
    std::string data;
};
// Keys are written as reg writes them ("HKCU\\Software\\..."); hive abbreviations and
// letter case do not matter, as on Windows.
std::optional<RegistryValue> registry_value(std::string_view key, std::string_view name);
void set_registry_value(std::string_view key, std::string_view name, RegistryValue value);
// Writes and deletes by reg answer "ERROR: Access is denied." while set.
void set_registry_read_only(bool read_only);

// The path that current_exe_path reports (UTF-16, as the system gives it).
void set_exe_path(std::u16string path);

}  // namespace zelvon::sim

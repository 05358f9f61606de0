// Hidden child processes on the simulated desktop: "reg" works on a registry of its
// own, "powershell" is recorded, anything else is not on the search path.
#include "platform/sim/sim_process.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/system.hpp"

namespace zelvon::sim {
namespace {

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.\r\n";
constexpr const char* kDenied = "ERROR: Access is denied.\r\n";
constexpr const char* kDone = "The operation completed successfully.\r\n\r\n";

std::string upper(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF, which a plain char can hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// "HKCU\\x" and "HKEY_CURRENT_USER\\X" name the same key.
std::string canonical_key(std::string_view key) {
    // Registry lookups and writes go through this form, so "hkcu\Software\App" and
    // "HKEY_CURRENT_USER\SOFTWARE\app" both become "HKEY_CURRENT_USER\SOFTWARE\APP".
    std::string k = upper(key);
    const std::pair<const char*, const char*> hives[] = {
        {"HKCU", "HKEY_CURRENT_USER"}, {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCR", "HKEY_CLASSES_ROOT"},
        {"HKU", "HKEY_USERS"}, {"HKCC", "HKEY_CURRENT_CONFIG"}};
    for (auto [abbr, full] : hives) {
        std::string_view a(abbr);
        // The abbreviation must be the whole string or be followed by a backslash; otherwise a
        // longer name that merely starts with those letters would be expanded.
        if (k.compare(0, a.size(), a) == 0 && (k.size() == a.size() || k[a.size()] == '\\')) {
            k = std::string(full) + k.substr(a.size());
            break;
        }
    }
    while (!k.empty() && k.back() == '\\') k.pop_back();
    return k;
}

struct Stored {
    std::string name;  // as written
    RegistryValue value;
};

struct State {
    std::vector<SimProcess> started;
    // canonical key -> upper-cased value name -> value
    std::map<std::string, std::map<std::string, Stored>> registry;
    bool read_only = false;
    std::u16string exe = u"C:\\Program Files\\Zelvon AI\\zelvon.exe";
};

State& state() {
    static State s;
    return s;
}

// Replacing the whole State also ends read-only mode and puts back the default executable path.
ResetHook reset_hook([] { state() = State{}; });

platform::ChildOutput exited(int code, std::string out, std::string err) {
    return platform::ChildOutput{code, std::move(out), std::move(err)};
}

platform::ChildOutput invalid_syntax(const std::string& op) {
    return exited(1, "", "ERROR: Invalid syntax.\r\nType \"REG " + op + " /?\" for usage.\r\n");
}

// reg OP KEY [/v NAME] [/t TYPE] [/d DATA] [/f]
platform::ChildOutput run_reg(const std::vector<std::string>& args) {
    if (args.size() < 2) return invalid_syntax(args.empty() ? "" : upper(args[0]));
    std::string op = upper(args[0]);
    std::string key = canonical_key(args[1]);
    // Optionals tell a missing flag from an empty value: /d with an empty string is valid data,
    // while /d as the last argument is a syntax error.
    std::optional<std::string> name, type, data;
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string flag = upper(args[i]);
        // Takes the following argument whatever it looks like and moves i past it, so "/d /f"
        // stores "/f" as data and does not read it as a flag.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (flag == "/V") {
            if (!(name = next())) return invalid_syntax(op);
        } else if (flag == "/T") {
            if (!(type = next())) return invalid_syntax(op);
        } else if (flag == "/D") {
            if (!(data = next())) return invalid_syntax(op);
        } else if (flag == "/F") {
            // overwrite or delete without asking: the simulated tool never asks
        } else {
            return invalid_syntax(op);
        }
    }
    auto& reg = state().registry;
    if (op == "ADD") {
        // Values here always have a name, so ADD and DELETE insist on /v; QUERY may leave it out
        // to list the whole key.
        if (!name) return invalid_syntax(op);
        if (state().read_only) return exited(1, "", kDenied);
        // An existing value is replaced whatever its letter case, and takes the new spelling of
        // the name for later queries.
        reg[key][upper(*name)] = Stored{*name, RegistryValue{type.value_or("REG_SZ"), data.value_or("")}};
        return exited(0, kDone, "");
    }
    if (op == "DELETE") {
        if (!name) return invalid_syntax(op);
        auto k = reg.find(key);
        // Absence is checked before read-only mode, so deleting a value that does not exist
        // reports "not found" even while access is denied.
        if (k == reg.end() || !k->second.count(upper(*name))) return exited(1, "", kNotFound);
        if (state().read_only) return exited(1, "", kDenied);
        // The key stays after its last value is gone, so a plain QUERY of it still succeeds and
        // prints only the key line.
        k->second.erase(upper(*name));
        return exited(0, kDone, "");
    }
    if (op == "QUERY") {
        auto k = reg.find(key);
        if (k == reg.end()) return exited(1, "", kNotFound);
        // The key is echoed as the caller wrote it, while each value line uses the stored name.
        // Values come out sorted by upper-cased name, the order of the map.
        std::string out = "\r\n" + args[1] + "\r\n";
        for (const auto& [upper_name, stored] : k->second) {
            if (name && upper_name != upper(*name)) continue;
            out += "    " + stored.name + "    " + stored.value.type + "    " + stored.value.data + "\r\n";
        }
        if (name && !k->second.count(upper(*name))) return exited(1, "", kNotFound);
        return exited(0, out + "\r\n", "");
    }
    return invalid_syntax(op);
}

bool known_program(std::string_view program) {
    std::string p = upper(program);
    // The whole name has to match apart from letter case, so "reg.exe" is not found.
    return p == "REG" || p == "POWERSHELL";
}

std::string describe(std::string_view program, const std::vector<std::string>& args) {
    std::string line(program);
    // Arguments are joined by spaces without quoting, so the line suits a log but cannot be split
    // back reliably.
    for (const auto& a : args) line += " " + a;
    return line;
}

}  // namespace

std::vector<SimProcess> processes() {
    Guard g(mutex());
    return state().started;
}

std::optional<RegistryValue> registry_value(std::string_view key, std::string_view name) {
    Guard g(mutex());
    auto& reg = state().registry;
    auto k = reg.find(canonical_key(key));
    if (k == reg.end()) return std::nullopt;
    auto v = k->second.find(upper(name));
    if (v == k->second.end()) return std::nullopt;
    return v->second.value;
}

void set_registry_value(std::string_view key, std::string_view name, RegistryValue value) {
    Guard g(mutex());
    // Writes directly to the map, so tests can set up values even while the registry is read-only
    // for reg.
    state().registry[canonical_key(key)][upper(name)] = Stored{std::string(name), std::move(value)};
}

void set_registry_read_only(bool read_only) {
    Guard g(mutex());
    state().read_only = read_only;
}

void set_exe_path(std::u16string path) {
    Guard g(mutex());
    state().exe = std::move(path);
}

}  // namespace zelvon::sim

namespace zelvon::platform {

OsResult<std::u16string> current_exe_path() {
    sim::Guard g(sim::mutex());
    if (auto code = sim::failure_code("current_exe_path")) return Err{*code};
    return sim::state().exe;
}

Result<ChildOutput> run_hidden(std::string_view program, const std::vector<std::string>& args) {
    sim::Guard g(sim::mutex());
    // An error Result means the child never started. A reg command that starts and then fails is a
    // successful Result with exit code 1 and the message in its error output.
    if (auto e = sim::failure("run_hidden")) return err(*e);
    if (!sim::known_program(program)) return err("program not found");
    if (sim::upper(program) == "REG" && !args.empty()) {
        std::string op = args[0];
        for (char& c : op) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The operation is lower-cased to fit the switch names, so "ADD" asks for "reg add". This
        // comes before the child is listed, so a run that could not start is absent from
        // processes().
        if (auto e = sim::failure("reg " + op)) return err(*e);
    }
    sim::state().started.push_back(sim::SimProcess{std::string(program), args, true});
    sim::record("run_hidden " + sim::describe(program, args));
    if (sim::upper(program) == "REG") return sim::run_reg(args);
    // PowerShell is not executed; it always appears to exit with code 0 and no output.
    return ChildOutput{0, "", ""};
}

Result<void> spawn_hidden(std::string_view program, const std::vector<std::string>& args) {
    sim::Guard g(sim::mutex());
    if (auto e = sim::failure("spawn_hidden")) return err(*e);
    if (!sim::known_program(program)) return err("program not found");
    sim::state().started.push_back(sim::SimProcess{std::string(program), args, false});
    sim::record("spawn_hidden " + sim::describe(program, args));
    // The registry changes before this returns, but the exit code and output are dropped, so the
    // caller cannot tell that reg refused the command.
    if (sim::upper(program) == "REG") (void)sim::run_reg(args);
    return {};
}

}  // namespace zelvon::platform

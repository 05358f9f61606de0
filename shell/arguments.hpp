#pragma once
// Reading a command's arguments from the call's JSON, one reader per kind. Each
// answers the value or the framework's argument error, which names the key and
// the command and carries the JSON reader's reason.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/wire.hpp"
#include "zelvon/platform/app.hpp"
#include "zelvon/platform/result.hpp"

namespace zelvon::shell {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

class ArgumentReader {
public:
    using Json = nlohmann::json;
    template <class T>
    using Result = platform::Result<T>;

    const platform::CommandCall& call;

    Result<std::string> text(std::string_view key) const;       // a string only
    Result<bool> flag(std::string_view key) const;              // true or false only
    Result<double> number(std::string_view key) const;          // any JSON number
    // Absent or null: none; otherwise a non-negative integer without fraction or exponent.
    Result<std::optional<std::uint64_t>> optional_handle(std::string_view key) const;
    Result<Json> any(std::string_view key) const;               // anything, null included
    Result<std::vector<InteractionRect>> rects(std::string_view key) const;

    // One rectangle: an object with "x", "y", "width", "height", or an array of four
    // numbers in that order. On refusal `reason` says why.
    static bool read_rect(const Json& v, InteractionRect& r, std::string& reason);

private:
    std::string error(std::string_view key, std::string_view reason) const;
    Result<const Json*> find(std::string_view key) const;
    Result<const Json*> required(std::string_view key) const;
};

}  // namespace zelvon::shell

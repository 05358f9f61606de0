#pragma once
// The updater's pieces that depend on the system: the signature's cryptography and
// replacing the program file. The POSIX forms are in updater_posix.cpp; Windows has
// its own.
#include <optional>
#include <string>
#include <string_view>

namespace zelvon::platform::updater::detail {

bool ed25519_verify(const std::string& public_key, std::string_view signature, std::string_view message);
std::optional<std::string> blake2b512(std::string_view data);

}  // namespace zelvon::platform::updater::detail

#pragma once
// Brotli streams of the embedded assets decoded for web views that do not decode
// "Content-Encoding: br" in what the application serves them.
#include <optional>
#include <string>

namespace zelvon::platform {

std::optional<std::string> brotli_decode(const std::string& in);

}  // namespace zelvon::platform

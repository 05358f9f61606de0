// The permission check before a page's built-in operation, one rule for every backend.
#include "zelvon/platform/page_calls.hpp"

namespace zelvon::platform {

// Plain ASCII ranges keep the answer independent of the locale; an empty name is refused.
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

// The value of the escape "\uXXXX" at `at`, or -1 when there is none there.
long escaped_unit(std::string_view text, std::size_t at) {
    // The length test comes first, so a position past the end of the text answers -1 and is never
    // read.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

// Replaces each lone surrogate escape with U+FFFD before parsing, because the parser would
// otherwise reject the whole call for it. Surrogate pairs and all other text pass through
// unchanged.
nlohmann::json parse_page_call(std::string_view text) {
    // Outside strings valid JSON has no backslash, so every one begins an escape.
    std::string repaired;
    repaired.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            repaired += text[i++];
            continue;
        }
        const long unit = escaped_unit(text, i);
        if (unit < 0) {
            repaired.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high) {
            const long next = escaped_unit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                repaired.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        // Only six characters are consumed, so an escape after a lone high half is still judged on
        // its own.
        repaired.append(high || low ? std::string_view("\\uFFFD") : text.substr(i, 6));
        i += 6;
    }
    // With exceptions off, malformed text gives a discarded value, which the caller has to test
    // for.
    return nlohmann::json::parse(repaired, nullptr, false);
}

// Only this operation hands a URL to the permission check; a missing or non-string url gives an
// empty string.
std::string scoped_url(std::string_view op, const nlohmann::json& args) {
    if (op != "opener|open_url" || !args.is_object()) return {};
    auto it = args.find("url");
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<void> check_builtin(const AppDescription* description, std::string_view op, std::string_view label,
                           std::string_view origin, const nlohmann::json& args) {
    // Refusal is the default: without a description or a permit function, nothing is allowed.
    if (description && description->permit && description->permit(op, label, origin, scoped_url(op, args)))
        return {};
    return err(std::string(op) + " not allowed for window \"" + std::string(label) + "\"");
}

}  // namespace zelvon::platform

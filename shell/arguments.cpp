/*
 * Turns the JSON arguments of one command call into typed values or an error text. Each reader
 * that takes a key goes through find, directly or by way of required, and checks the JSON type
 * before it converts, so get is not asked for a kind it would throw on. The pointers that find
 * hands on refer into call.args, and the public readers copy the value out before they return.
 * Nothing is kept between calls, so the readers can run in any order.
 */
#include "shell/arguments.hpp"

namespace zelvon::shell {

using json = nlohmann::json;
using Handle = std::uint64_t;

namespace {

// What the JSON reader says about a value it cannot take.
std::string describe(const json& v) {
    // Arrays and objects give only their kind, so a large one does not flood the message. Scalars
    // carry their value, and dump adds the quotes and escapes around a string.
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "bytes";
    }
}

// The integer 5 where text is wanted gives "invalid type: integer `5`, expected a string".
std::string wrong_type(const json& v, std::string_view expected) {
    return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

}  // namespace

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    std::string out = "invalid argument `";
    out.append(key).append("` of command `").append(command).append("`: ").append(reason);
    return out;
}

std::string ArgumentReader::error(std::string_view key, std::string_view reason) const {
    return argument_error(call.name, key, reason);
}

platform::Result<const json*> ArgumentReader::find(std::string_view key) const {
    // Raw bytes are an error even for a key that may be absent, because there are no keys to look
    // through.
    if (call.args_are_bytes)
        return platform::err(error(key, "expected a JSON value for key `" + std::string(key) +
                                            "`, but the call carried raw bytes"));
    // Arguments that are null, an array or a scalar count as having no keys: optional_handle then
    // answers none and required reports the key as missing.
    if (!call.args.is_object()) return static_cast<const json*>(nullptr);
    auto it = call.args.find(key);
    // nullptr means absent, while a key that holds JSON null gives a pointer to that null. The
    // pointer is good only while call.args lives unchanged.
    return it == call.args.end() ? nullptr : &*it;
}

platform::Result<const json*> ArgumentReader::required(std::string_view key) const {
    auto v = find(key);
    // Only a lookup that succeeded and found nothing is turned into this error; an error from find
    // passes through as it is. A present null gets by, so text refuses it as a wrong type and any
    // returns it.
    if (v && !*v) return platform::err(error(key, "missing required key `" + std::string(key) + "`"));
    return v;
}

platform::Result<std::string> ArgumentReader::text(std::string_view key) const {
    auto v = required(key);
    if (!v) return platform::err(v.error());
    if (!(*v)->is_string()) return platform::err(error(key, wrong_type(**v, "a string")));
    return (*v)->get<std::string>();
}
platform::Result<bool> ArgumentReader::flag(std::string_view key) const {
    auto v = required(key);
    if (!v) return platform::err(v.error());
    if (!(*v)->is_boolean()) return platform::err(error(key, wrong_type(**v, "a boolean")));
    return (*v)->get<bool>();
}
platform::Result<double> ArgumentReader::number(std::string_view key) const {
    auto v = required(key);
    if (!v) return platform::err(v.error());
    if (!(*v)->is_number()) return platform::err(error(key, wrong_type(**v, "a number")));
    // Integers are converted too, and beyond 2^53 neighbouring ones can become the same double.
    return (*v)->get<double>();
}
platform::Result<std::optional<Handle>> ArgumentReader::optional_handle(std::string_view key) const {
    auto v = find(key);
    if (!v) return platform::err(v.error());
    const json* j = *v;
    if (!j || j->is_null()) return std::optional<Handle>{};
    // The parser stores non-negative integers as unsigned; the signed test below takes values that
    // code built from a signed integer. 5.0 is floating point and -1 is negative, so both are
    // refused.
    if (j->is_number_unsigned()) return std::optional<Handle>{j->get<Handle>()};
    if (j->is_number_integer() && j->get<std::int64_t>() >= 0)
        return std::optional<Handle>{static_cast<Handle>(j->get<std::int64_t>())};
    return platform::err(error(key, wrong_type(*j, "a non-negative integer (u64) or null")));
}
platform::Result<json> ArgumentReader::any(std::string_view key) const {
    auto v = required(key);
    if (!v) return platform::err(v.error());
    return **v;
}
platform::Result<std::vector<InteractionRect>> ArgumentReader::rects(std::string_view key) const {
    auto v = required(key);
    if (!v) return platform::err(v.error());
    const json& list = **v;
    if (!list.is_array()) return platform::err(error(key, wrong_type(list, "a sequence")));
    std::vector<InteractionRect> out;
    out.reserve(list.size());
    // The first bad element ends the reading and drops the rectangles before it. Indexes count
    // from 0, so a second element without a width gives "element 1: missing field `width`".
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string reason;
        if (!read_rect(list[i], out.emplace_back(), reason))
            return platform::err(error(key, "element " + std::to_string(i) + ": " + reason));
    }
    return out;
}

bool ArgumentReader::read_rect(const json& v, InteractionRect& r, std::string& reason) {
    static constexpr const char* kFields[] = {"x", "y", "width", "height"};
    // The order must match kFields, since one index picks both the name and the target. Slots are
    // written one by one, so r may be partly filled when the answer is false.
    double* slots[] = {&r.x, &r.y, &r.width, &r.height};
    if (v.is_object()) {
        // Members with other names are ignored.
        for (int f = 0; f < 4; ++f) {
            auto it = v.find(kFields[f]);
            if (it == v.end()) {
                reason = std::string("missing field `") + kFields[f] + "`";
                return false;
            }
            if (!it->is_number()) {
                reason = wrong_type(*it, "f64");
                return false;
            }
            *slots[f] = it->get<double>();
        }
        return true;
    }
    if (v.is_array()) {
        for (std::size_t f = 0; f < 4; ++f) {
            // The length is tested as each slot is reached: [1,2,3] fails at f = 3 with "invalid
            // length 3", while ["a"] is refused for its string first.
            if (f >= v.size()) {
                reason = "invalid length " + std::to_string(v.size()) +
                         ", expected struct InteractionRect with 4 elements";
                return false;
            }
            if (!v[f].is_number()) {
                reason = wrong_type(v[f], "f64");
                return false;
            }
            *slots[f] = v[f].get<double>();
        }
        if (v.size() > 4) {
            reason = "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
            return false;
        }
        return true;
    }
    reason = wrong_type(v, "struct InteractionRect");
    return false;
}

}  // namespace zelvon::shell

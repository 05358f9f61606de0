/*
 * Builds the JSON text of the records by chaining members onto a temporary RecordWriter. The order
 * of the calls in a chain is the order in the text, and finish must come last because it moves the
 * text out.
 */
#include "shell/wire.hpp"

#include <nlohmann/json.hpp>

namespace zelvon::shell {
namespace {

// Members in their declared order, no whitespace; strings and numbers as the JSON
// writer spells them.
class RecordWriter {
public:
    RecordWriter() { out_.push_back('{'); }
    RecordWriter& member(const char* key, const nlohmann::json& value) {
        // A size of 1 means only the opening brace is there, so the first member gets no comma.
        if (out_.size() > 1) out_.push_back(',');
        out_.push_back('"');
        // Keys go in unescaped, unlike values, so they must hold no quotes or backslashes.
        out_ += key;
        out_ += "\":";
        out_ += value.dump();
        return *this;
    }
    std::string finish() {
        out_.push_back('}');
        return std::move(out_);
    }

private:
    std::string out_;
};

}  // namespace

std::string to_json(const ForegroundApp& r) {
    return RecordWriter().member("exeName", r.exe_name).member("title", r.title).finish();
}

std::string to_json(const DockDragPayload& r) {
    return RecordWriter()
        .member("x", r.x)
        .member("y", r.y)
        .member("preset", r.preset)
        .member("finished", r.finished)
        .member("reveal", r.reveal)
        .finish();
}

std::string to_json(const ShortcutEventPayload& r) {
    return RecordWriter().member("shortcut", r.shortcut).member("state", r.state).finish();
}

}  // namespace zelvon::shell

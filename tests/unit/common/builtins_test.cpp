// The built-in operations every real backend answers through platform/common: what the
// common part answers itself, what it routes to the backend, and how failures and unknown
// names come back to the page.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/common/builtins.hpp"

namespace zp = zelvon::platform;
using nlohmann::json;

namespace {

struct Answer {
    bool ok = false;
    nlohmann::ordered_json value;
};

struct Fixture {
    zp::AppDescription description;
    zp::BuiltinBackend backend;
    std::string clipboard;
    std::string opened;
    bool clipboard_fails = false;

    Fixture() {
        description.identifier = "ai.zelvon.desktop";
        description.product_name = "Zelvon AI";
        description.version = "1.2.3";
        backend.label = "dashboard";
        backend.framework_version = "9.8.7";
        backend.window_op = [](const std::string& op, const json& args) -> json {
            if (op == "is_visible") return args.value("label", "") == "main";
            if (op == "minimize") throw std::runtime_error("the window is gone");
            throw std::out_of_range(op);
        };
        backend.write_clipboard = [this](const std::string& text) -> zp::Result<void> {
            if (clipboard_fails) return zp::err("the clipboard could not be written: busy");
            clipboard = text;
            return {};
        };
        backend.open_url = [this](const std::string& url) -> zp::Result<void> {
            opened = url;
            return {};
        };
    }

    Answer call(const std::string& name, const json& args = json::object()) {
        std::optional<Answer> answer;
        zp::Responder responder([&](bool ok, nlohmann::ordered_json v) {
            EXPECT_FALSE(answer) << name << " answered twice";
            answer = Answer{ok, std::move(v)};
        });
        zp::run_builtin_call(description, backend, name, args, responder);
        EXPECT_TRUE(answer) << name << " never answered";
        return answer.value_or(Answer{});
    }
};

}  // namespace

TEST(CommonBuiltins, AnswerFromTheDescriptionOrRouteToTheBackend) {
    Fixture f;
    struct Case {
        const char* name;
        json args;
        bool ok;
        nlohmann::ordered_json value;
    };
    const Case cases[] = {
        {"app|version", json::object(), true, "1.2.3"},
        {"app|name", json::object(), true, "Zelvon AI"},
        {"app|identifier", json::object(), true, "ai.zelvon.desktop"},
        {"app|framework_version", json::object(), true, "9.8.7"},
        {"window|is_visible", {{"label", "main"}}, true, true},
        {"window|minimize", json::object(), false, "the window is gone"},
        {"window|set_title", json::object(), false, "command window|set_title not found"},
        {"webview|webview_size", json::object(), false, "command webview|webview_size not found"},
        {"clipboard|write_text", json::object(), false, "missing required text argument \"text\""},
        {"clipboard|read_text", json::object(), false, "command clipboard|read_text not found"},
        {"shell|execute", json::object(), false, "command shell|execute not found"},
    };
    for (const auto& c : cases) {
        const Answer a = f.call(c.name, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.name;
        EXPECT_EQ(a.value, c.value) << c.name;
    }
}

TEST(CommonBuiltins, ClipboardAndUrlReachTheBackendAndItsFailureThePage) {
    Fixture f;
    EXPECT_TRUE(f.call("clipboard|write_text", {{"text", "halo dunia"}}).ok);
    EXPECT_EQ(f.clipboard, "halo dunia");
    f.clipboard_fails = true;
    const Answer failed = f.call("clipboard|write_text", {{"text", "lagi"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "the clipboard could not be written: busy");
    EXPECT_TRUE(f.call("opener|open_url", {{"url", "https://zelvon.example/help"}}).ok);
    EXPECT_EQ(f.opened, "https://zelvon.example/help");
}

TEST(CommonBuiltins, ListenerIdsAreFresh) {
    Fixture f;
    const Answer a = f.call("event|listen"), b = f.call("app|register_listener");
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_NE(a.value, b.value);
}

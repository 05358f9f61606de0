#include <gtest/gtest.h>

#include "platform/sim/sim.hpp"
#include "platform/sim/sim_keystrokes.hpp"
#include "platform/sim/sim_process.hpp"
#include "shell/state.hpp"
#include "shell/commands.hpp"
#include "shell/dispatcher.hpp"
#include "shell/system_integration.hpp"

namespace zelvon {
namespace {

using shell::kRunKey;
using shell::kRunValueName;
using Args = std::vector<std::string>;

const Args kAddArgs = {"add",    kRunKey, "/v", kRunValueName, "/t", "REG_SZ", "/d",
                       "\"C:\\Program Files\\Zelvon AI\\zelvon.exe\"", "/f"};
const Args kDeleteArgs = {"delete", kRunKey, "/v", kRunValueName, "/f"};
const Args kQueryArgs = {"query", kRunKey, "/v", kRunValueName};

std::vector<Args> reg_runs() {
    std::vector<Args> out;
    for (const auto& p : sim::processes()) {
        EXPECT_EQ(p.program, "reg");
        EXPECT_TRUE(p.waited);
        out.push_back(p.args);
    }
    return out;
}

std::optional<std::string> run_value() {
    auto v = sim::registry_value(kRunKey, kRunValueName);
    if (!v) return std::nullopt;
    EXPECT_EQ(v->type, "REG_SZ");
    return v->data;
}

TEST(Autostart, EnableWritesTheQuotedPathAndTwiceLeavesOneValue) {
    sim::reset();
    EXPECT_TRUE(shell::set_autostart(true).ok());
    EXPECT_TRUE(shell::set_autostart(true).ok());
    EXPECT_EQ(reg_runs(), (std::vector<Args>{kAddArgs, kAddArgs}));
    EXPECT_EQ(run_value(), "\"C:\\Program Files\\Zelvon AI\\zelvon.exe\"");
    auto enabled = shell::is_autostart_enabled();
    ASSERT_TRUE(enabled.ok());
    EXPECT_TRUE(*enabled);
    EXPECT_EQ(reg_runs().back(), kQueryArgs);
}

TEST(Autostart, DisableWhenAbsentAnswersNullAfterAQuery) {
    sim::reset();
    EXPECT_TRUE(shell::set_autostart(false).ok());
    EXPECT_EQ(reg_runs(), (std::vector<Args>{kDeleteArgs, kQueryArgs}));
}

TEST(Autostart, DisableRemovesThePresentValue) {
    sim::reset();
    ASSERT_TRUE(shell::set_autostart(true).ok());
    EXPECT_TRUE(shell::set_autostart(false).ok());
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_EQ(reg_runs(), (std::vector<Args>{kAddArgs, kDeleteArgs}));
    auto enabled = shell::is_autostart_enabled();
    ASSERT_TRUE(enabled.ok());
    EXPECT_FALSE(*enabled);
}

TEST(Autostart, RefusedWritesAnswerTheToolsTrimmedErrorOutput) {
    sim::reset();
    sim::set_registry_value(kRunKey, kRunValueName, {"REG_SZ", "\"C:\\old\\zelvon.exe\""});
    sim::set_registry_read_only(true);
    auto on = shell::set_autostart(true);
    ASSERT_FALSE(on.ok());
    EXPECT_EQ(on.error(), "ERROR: Access is denied.");
    // The value is still there, so the failed delete is reported, not hidden.
    auto off = shell::set_autostart(false);
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error(), "ERROR: Access is denied.");
    EXPECT_EQ(reg_runs(), (std::vector<Args>{kAddArgs, kDeleteArgs, kQueryArgs}));
}

TEST(Autostart, StaleValueStillCountsAsEnabled) {
    sim::reset();
    ASSERT_TRUE(shell::set_autostart(true).ok());
    sim::set_exe_path(u"D:\\moved\\zelvon.exe");
    auto enabled = shell::is_autostart_enabled();
    ASSERT_TRUE(enabled.ok());
    EXPECT_TRUE(*enabled);
    ASSERT_TRUE(shell::set_autostart(true).ok());
    EXPECT_EQ(run_value(), "\"D:\\moved\\zelvon.exe\"");
}

TEST(Autostart, FailuresToStartAreTheSystemsTexts) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<std::string()> run;
        std::string error;
        std::size_t processes;
    };
    auto on = [] { return shell::set_autostart(true).error(); };
    auto off = [] { return shell::set_autostart(false).error(); };
    auto query = [] { return shell::is_autostart_enabled().error(); };
    auto no_reg = [] { sim::fail("run_hidden", "program not found"); };
    auto no_exe = [] { sim::fail_code("current_exe_path", 2); };
    std::vector<Case> cases = {
        {"exe path unknown, enable", no_exe, on, "The system cannot find the file specified. (os error 2)", 0},
        {"exe path unknown, disable", no_exe, off, "The system cannot find the file specified. (os error 2)", 0},
        {"reg missing, enable", no_reg, on, "program not found", 0},
        {"reg missing, disable", no_reg, off, "program not found", 0},
        {"reg missing, query", no_reg, query, "program not found", 0},
        // The delete fails; the query that should decide cannot start.
        {"query fails after a failed delete",
         [] {
             sim::set_registry_value(kRunKey, kRunValueName, {"REG_SZ", "x"});
             sim::set_registry_read_only(true);
             sim::fail("reg query", "Access is denied. (os error 5)");
         },
         off, "Access is denied. (os error 5)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        c.arrange();
        EXPECT_EQ(c.run(), c.error);
        EXPECT_EQ(sim::processes().size(), c.processes);
    }
}

TEST(Autostart, PathWithUnpairedSurrogateIsWrittenWithReplacementCharacter) {
    sim::reset();
    std::u16string path = u"C:\\Apps\\a";
    path += char16_t(0xD800);
    path += u"b\\zelvon.exe";
    sim::set_exe_path(path);
    ASSERT_TRUE(shell::set_autostart(true).ok());
    EXPECT_EQ(run_value(), "\"C:\\Apps\\a\xEF\xBF\xBD" "b\\zelvon.exe\"");
}

// Reads the PowerShell single-quoted literal that starts at `pos` (just after its
// opening quote) as PowerShell does: any of the five single-quote characters ends
// it, unless the next character is one of them too, which then stands for itself.
std::string read_single_quoted(const std::string& s, std::size_t& pos) {
    auto quote_len = [&](std::size_t i) -> std::size_t {
        if (i < s.size() && s[i] == '\'') return 1;
        if (i + 2 < s.size() && s.compare(i, 2, "\xE2\x80") == 0) {
            unsigned char c = static_cast<unsigned char>(s[i + 2]);
            if (c >= 0x98 && c <= 0x9B) return 3;
        }
        return 0;
    };
    std::string out;
    while (pos < s.size()) {
        if (std::size_t q = quote_len(pos)) {
            std::size_t q2 = quote_len(pos + q);
            if (!q2) {
                pos += q;
                return out;
            }
            out += s.substr(pos + q, q2);
            pos += q + q2;
        } else {
            out += s[pos++];
        }
    }
    ADD_FAILURE() << "unterminated literal";
    return out;
}

std::vector<std::string> toast_texts(const std::string& script) {
    std::vector<std::string> texts;
    const std::string opener = "CreateTextNode('";
    for (std::size_t at = script.find(opener); at != std::string::npos; at = script.find(opener, at)) {
        at += opener.size();
        texts.push_back(read_single_quoted(script, at));
        EXPECT_EQ(script.compare(at, 2, "))"), 0) << "the literal must end where the script expects";
    }
    return texts;
}

TEST(Toast, TitleAndBodyReachTheToastUnchanged) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Tersalin", "Teks siap ditempel"},
        {"It's done", "Don't stop"},
        {"''", "'"},
        {"Price $HOME `n $(Get-Date)", "back`tick"},
        {"smart \xE2\x80\x98quoted\xE2\x80\x99", "low \xE2\x80\x9A and reversed \xE2\x80\x9B"},
        {"\xE2\x80\x99'); Remove-Item C:\\ -Recurse; ('", "'\xE2\x80\x99\xE2\x80\x99'"},
        {"", ""},
    };
    for (const auto& [title, body] : cases) {
        SCOPED_TRACE(title);
        sim::reset();
        EXPECT_TRUE(shell::show_system_notification(title, body).ok());
        auto runs = sim::processes();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].program, "powershell");
        EXPECT_FALSE(runs[0].waited);
        ASSERT_EQ(runs[0].args.size(), 5u);
        EXPECT_EQ(Args(runs[0].args.begin(), runs[0].args.begin() + 4),
                  (Args{"-NoProfile", "-WindowStyle", "Hidden", "-Command"}));
        EXPECT_EQ(toast_texts(runs[0].args[4]), (std::vector<std::string>{title, body}));
    }
}

TEST(Toast, ScriptIsTheFixedPiecesAroundTheEscapedTexts) {
    EXPECT_EQ(shell::escape_powershell_single_quotes("a'b\xE2\x80\x99" "c$`"),
              "a''b\xE2\x80\x99\xE2\x80\x99" "c$`");
    EXPECT_EQ(shell::toast_script("T", "B"),
              "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, "
              "ContentType = WindowsRuntime] > $null; $template = "
              "[Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent([Windows.UI."
              "Notifications.ToastTemplateType]::ToastText02); $textNodes = "
              "$template.GetElementsByTagName('text'); "
              "$textNodes.Item(0).AppendChild($template.CreateTextNode('T')) > $null; "
              "$textNodes.Item(1).AppendChild($template.CreateTextNode('B')) > $null; $toast = "
              "[Windows.UI.Notifications.ToastNotification]::new($template); "
              "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('"
              "example.zelvon.desktop').Show($toast);");
}

TEST(Toast, APowerShellThatCannotStartIsNotAnError) {
    sim::reset();
    sim::fail("spawn_hidden", "program not found");
    EXPECT_TRUE(shell::show_system_notification("t", "b").ok());
    EXPECT_TRUE(sim::processes().empty());
}

}  // namespace
}  // namespace zelvon

namespace zelvon {
namespace {

class MediaMute : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        shell::reset_shell_state();
        sim::clear_sent_keys();
    }
    static std::vector<std::string> clicks(int n) {
        std::vector<std::string> keys;
        for (int i = 0; i < n; ++i) keys.insert(keys.end(), {"down 0xAD", "up 0xAD"});
        return keys;
    }
};

TEST_F(MediaMute, TheKeyIsPressedOnlyWhenTheWishDiffersFromMemory) {
    struct Case {
        std::vector<bool> calls;
        int presses;
        bool muted;
    };
    const std::vector<Case> cases = {
        {{true, true}, 1, true}, {{false}, 0, false}, {{true, false}, 2, false}, {{true, false, false, true}, 3, true}};
    for (const auto& c : cases) {
        SetUp();
        for (bool mute : c.calls) EXPECT_TRUE(shell::mute_media_playback(mute).ok());
        EXPECT_EQ(sim::sent_keys(), clicks(c.presses));
        EXPECT_EQ(shell::MEDIA_MUTED.load(), c.muted);
    }
}

TEST_F(MediaMute, NoSimulatorLeavesTheMemoryAlone) {
    sim::fail("keystroke_create", "no input", 1);
    EXPECT_TRUE(shell::mute_media_playback(true).ok());
    EXPECT_FALSE(shell::MEDIA_MUTED.load());
    EXPECT_TRUE(sim::sent_keys().empty());
    EXPECT_TRUE(shell::mute_media_playback(true).ok());
    EXPECT_EQ(sim::sent_keys(), clicks(1));
}

TEST_F(MediaMute, AFailedClickAnswersItsErrorAndLeavesTheMemoryAlone) {
    sim::fail_keystroke(platform::KeyDirection::Click, platform::keystroke_error::NOT_ALL_SENT, 1);
    auto failed = shell::mute_media_playback(true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), platform::keystroke_error::NOT_ALL_SENT);
    EXPECT_FALSE(shell::MEDIA_MUTED.load());
    // Unmuting what was never muted presses nothing; the next mute tries again.
    EXPECT_TRUE(shell::mute_media_playback(false).ok());
    EXPECT_TRUE(shell::mute_media_playback(true).ok());
    EXPECT_TRUE(shell::MEDIA_MUTED.load());
    EXPECT_EQ(sim::sent_keys(), clicks(1));
}

}  // namespace
}  // namespace zelvon


namespace zelvon {
namespace {

// The dispatcher reaches the real bodies of the drag, the dock state and the system
// commands: each answers as its body does, none a placeholder.
TEST(DispatchedBodies, DragAndSystemCommandsAnswerFromTheirBodies) {
    sim::reset();
    shell::reset_shell_state();
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"set_autostart", R"({"enabled":false})", true, "null"},
        {"is_autostart_enabled", "{}", true, "false"},
        {"set_autostart", R"({"enabled":true})", true, "null"},
        {"is_autostart_enabled", "{}", true, "true"},
        {"mute_media_playback", R"({"mute":false})", true, "null"},
        {"show_system_notification", R"({"title":"a","body":"b"})", true, "null"},
        {"get_pill_dock_state", "{}", true, R"([false,""])"},
        {"reveal_dock_drag_overlay", R"({"viewportWidth":1,"viewportHeight":1})", true, "false"},
        {"start_dock_drag", "{}", false, R"("Pill window unavailable")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int answers = 0;
        bool ok = false;
        nlohmann::json value;
        platform::CommandCall call{c.name, nlohmann::json::parse(c.args), false, platform::Window{},
                                   platform::Responder([&](bool o, nlohmann::json v) {
                                       ++answers, ok = o, value = std::move(v);
                                   })};
        EXPECT_TRUE(shell::dispatch_command(std::move(call)));
        sim::pump();  // the autostart commands answer from the blocking pool
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(value.dump(), c.answer);
    }
}

}  // namespace
}  // namespace zelvon

// The Linux backend's own logic that needs no display: region arithmetic and the
// two Windows tools as the shell's system integration drives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/child_tools.hpp"
#include "shell/commands.hpp"
#include "shell/system_integration.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/system.hpp"

namespace zp = zelvon::platform;
namespace fs = std::filesystem;

TEST(LinuxRegions, CombineAndOwnership) {
    zp::Region a = zp::create_rect_region(0, 0, 10, 10);
    zp::Region b = zp::create_rect_region(5, 0, 20, 10);
    zp::Region dest = zp::create_rect_region(0, 0, 0, 0);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(zp::combine_region(dest, a, b, zp::CombineMode::Or), 2);     // one rectangle
    EXPECT_EQ(zp::combine_region(dest, a, b, zp::CombineMode::Xor), 3);    // two pieces
    EXPECT_EQ(zp::combine_region(dest, a, a, zp::CombineMode::Diff), 1);   // empty
    EXPECT_EQ(zp::combine_region(dest, a, 0, zp::CombineMode::Copy), 2);
    EXPECT_EQ(zp::combine_region(dest, a, 999999, zp::CombineMode::And), zp::REGION_ERROR);
    EXPECT_TRUE(zp::delete_region(a));
    EXPECT_FALSE(zp::delete_region(a));
    EXPECT_TRUE(zp::delete_region(b));
    EXPECT_TRUE(zp::delete_region(dest));
}

class LinuxWindowsTools : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zelvon-tools-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path entry() const { return dir_ / "autostart" / "ZelvonAI.desktop"; }
    fs::path dir_;
};

TEST_F(LinuxWindowsTools, AutostartEntryFollowsTheShellsRegistryCommands) {
    using namespace zelvon::shell;
    ASSERT_TRUE(is_autostart_enabled());
    EXPECT_FALSE(*is_autostart_enabled());
    // Disabling when nothing is there counts as done.
    EXPECT_TRUE(set_autostart(false));
    ASSERT_TRUE(set_autostart(true));
    ASSERT_TRUE(set_autostart(true));
    EXPECT_TRUE(*is_autostart_enabled());
    std::ifstream in(entry());
    std::stringstream text;
    text << in.rdbuf();
    auto exe = zp::current_exe_path();
    ASSERT_TRUE(exe);
    EXPECT_NE(text.str().find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\"\n"), std::string::npos)
        << text.str();
    ASSERT_TRUE(set_autostart(false));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(*is_autostart_enabled());
}

TEST_F(LinuxWindowsTools, RegRefusesValueNamesThatAreNotPlainNames) {
    auto r = zp::run_hidden("reg", {"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v",
                                    "../escape", "/t", "REG_SZ", "/d", "\"/bin/true\"", "/f"});
    ASSERT_TRUE(r);
    EXPECT_NE(r->exit_code, 0);
    EXPECT_FALSE(fs::exists(dir_ / "escape.desktop"));
}

TEST(LinuxDesktopExec, QuotesThePathByTheEntryRules) {
    using zelvon::linux_desktop::desktop_exec_quote;
    EXPECT_EQ(desktop_exec_quote("/opt/Zelvon AI/zelvon"), "\"/opt/Zelvon AI/zelvon\"");
    // A quote, a dollar, a backtick and a backslash are escaped inside the quotes, and
    // the value's own escaping doubles the backslashes; a per cent sign is no field code.
    EXPECT_EQ(desktop_exec_quote("/a\"b$c`d\\e%f"), "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"");
}

TEST(LinuxToast, TheScriptsTextsComeBackUnchanged) {
    using zelvon::linux_desktop::toast_texts;
    const std::pair<std::string, std::string> cases[] = {
        {"Zelvon AI", "Teks disalin"},
        {"It's done", "Don\u2019t $stop `now`"},
        {"", "\u2018quoted\u2019 ''"},
    };
    for (const auto& [title, body] : cases) {
        auto texts = toast_texts(zelvon::shell::toast_script(title, body));
        ASSERT_TRUE(texts) << title;
        EXPECT_EQ(texts->first, title);
        EXPECT_EQ(texts->second, body);
    }
    EXPECT_FALSE(toast_texts("Write-Host 'hello'"));
}

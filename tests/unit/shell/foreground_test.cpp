/*
 * Checks how the shell names the application behind a window, using simulated windows, processes
 * and image paths. A description starts from the given handle, or from the foreground window when
 * none is given, then takes the window's title and the lower-case file name of the owning process.
 * For a window of the frame host, the child windows are searched for another process, which then
 * supplies the name. A closed window, or one whose own process cannot be opened, gives no record.
 * The last test asks through the dispatcher, as a page does.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_input.hpp"
#include "shell/dispatcher.hpp"
#include "shell/foreground.hpp"
#include "shell/unicode.hpp"

namespace zelvon::shell {
namespace {

class Foreground : public ::testing::Test {
protected:
    // Leaves one window with a readable process, but nothing in the foreground; a test that needs
    // a foreground window sets it itself.
    void SetUp() override {
        sim::reset();
        sim::set_process_image(100, u"C:\\Windows\\System32\\notepad.exe");
        sim::add_native_window(0x1001, 100, u"Untitled - Notepad");
    }
    // Leaving the argument out asks for the foreground window. Passing 0 is different: it is a
    // handle, and one that matches no window.
    static std::optional<ForegroundApp> describe(std::optional<Handle> t = std::nullopt) {
        return describe_foreground_app(t);
    }
};

TEST_F(Foreground, CaptureAnswersTheForegroundHandleOrNone) {
    EXPECT_EQ(capture_foreground_target(), std::nullopt);
    EXPECT_EQ(describe(), std::nullopt);
    sim::set_foreground(0x1001);
    EXPECT_EQ(capture_foreground_target(), Handle{0x1001});
}

TEST_F(Foreground, DescribesTheTargetOrTheForegroundWindow) {
    sim::set_process_image(200, u"C:\\Program Files\\App\\Code.exe");
    sim::add_native_window(65552, 200, u"main.cpp");
    sim::set_foreground(0x1001);
    auto fg = describe();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->exe_name, "notepad.exe");
    EXPECT_EQ(fg->title, "Untitled - Notepad");
    auto t = describe(65552);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->exe_name, "code.exe");
    EXPECT_EQ(t->title, "main.cpp");

    EXPECT_EQ(describe(0), std::nullopt);  // no fall-back to the foreground
    sim::close_native_window(65552);
    EXPECT_EQ(describe(65552), std::nullopt);
    EXPECT_EQ(describe(0x7777), std::nullopt);  // never a window
    // The window still exists at this point; losing only its process is enough to give no record.
    sim::remove_process(100);
    EXPECT_EQ(describe(0x1001), std::nullopt);  // the process cannot be opened
}

TEST_F(Foreground, FrameHostResolvesToTheHostedApplication) {
    sim::set_process_image(300, u"C:\\Windows\\System32\\ApplicationFrameHost.exe");
    sim::set_process_image(400, u"C:\\Program Files\\WindowsApps\\Calc\\CalculatorApp.exe");
    sim::add_native_window(0x3000, 300, u"Calculator");
    // Of the three children only 0x3003 counts. 0x3001 belongs to process 300, the host itself,
    // and 0x3002 reports process 0, so process 400 supplies the name.
    sim::add_native_window(0x3001, 300, u"frame part", 0x3000);
    sim::add_native_window(0x3002, 0, u"", 0x3000);  // no owning process read
    sim::add_native_window(0x3003, 400, u"CalculatorApp child", 0x3000);
    auto hosted = describe(0x3000);
    ASSERT_TRUE(hosted);
    EXPECT_EQ(hosted->exe_name, "calculatorapp.exe");
    EXPECT_EQ(hosted->title, "Calculator");  // the frame's title

    sim::close_native_window(0x3003);  // only the host's own children left
    EXPECT_EQ(describe(0x3000)->exe_name, FRAME_HOST_EXE);

    // No image path was set for process 500, so it has no name to offer, and the host's own name
    // is kept instead of giving no record.
    sim::add_native_window(0x3004, 500, u"", 0x3001);  // a grandchild of an unreadable process
    EXPECT_EQ(describe(0x3000)->exe_name, FRAME_HOST_EXE);
}

TEST_F(Foreground, FindHostedChildStopsAtTheFirstOtherProcess) {
    sim::add_native_window(0x10, 7);
    sim::add_native_window(0x11, 8);
    // The search starts with the host's process, 7, and with 0 for nothing found. The callback
    // returns true to go on to the next child and false once found_pid has been set.
    HostedAppSearch s{7, 0};
    EXPECT_TRUE(find_hosted_app_child(0x10, s));
    EXPECT_TRUE(find_hosted_app_child(0x99, s));  // pid 0
    EXPECT_EQ(s.found_pid, 0u);
    EXPECT_FALSE(find_hosted_app_child(0x11, s));
    EXPECT_EQ(s.found_pid, 8u);
}

TEST_F(Foreground, ExecutableNames) {
    struct Case {
        std::u16string path;
        std::optional<std::string> name;
    };
    // The name is what follows the last slash of either kind, lower-cased beyond ASCII as well and
    // trimmed of white space, including the wide space U+3000. If nothing remains, there is no
    // name. A lone surrogate becomes U+FFFD, the bytes ef bf bd. Its literal is split before
    // `a.exe` because the `a` would otherwise be read as a further hex digit.
    const Case cases[] = {
        {u"C:/Program Files/Mozilla/FIREFOX.EXE", "firefox.exe"},
        {u"C:\\Tools/mixed\\Word.EXE", "word.exe"},
        {u"C:\\Apps\\\u00c4RGER.EXE", "\xc3\xa4rger.exe"},
        {u"C:\\Apps\\\u041f\u0420\u041e\u0413.exe", "\xd0\xbf\xd1\x80\xd0\xbe\xd0\xb3.exe"},
        {u"C:\\Apps\\  Tool.exe \u3000", "tool.exe"},
        {u"plain.exe", "plain.exe"},
        {u"C:\\Apps\\", std::nullopt},
        {u"C:\\Apps\\   ", std::nullopt},
        {std::u16string(u"C:\\x\\") + char16_t(0xD800) + u"a.exe", "\xef\xbf\xbd" "a.exe"},
        {u"C:\\" + std::u16string(1100, u'a') + u"\\x.exe", std::nullopt},  // longer than the buffer
    };
    for (const auto& c : cases) {
        sim::set_process_image(42, c.path);
        EXPECT_EQ(process_exe_name(42), c.name) << unicode::utf16_to_utf8(c.path);
    }
    EXPECT_EQ(process_exe_name(0), std::nullopt);
    EXPECT_EQ(process_exe_name(43), std::nullopt);
}

TEST_F(Foreground, TitlesAreDecodedUntrimmedAndCutTo511Units) {
    sim::set_window_title(0x1001, u"");
    EXPECT_EQ(describe(0x1001)->title, "");
    sim::set_window_title(0x1001, u"  padded  ");
    EXPECT_EQ(describe(0x1001)->title, "  padded  ");
    sim::set_window_title(0x1001, std::u16string(600, u'\u00e9'));
    // Counts characters, not bytes: each é is one UTF-16 unit but two bytes in UTF-8, so the 511
    // units kept are 1022 bytes.
    EXPECT_EQ(unicode::decode_utf8(describe(0x1001)->title).size(), 511u);
    sim::set_window_title(0x1001, std::u16string{u'a', 0xDC00, u'b'});
    EXPECT_EQ(describe(0x1001)->title, "a\xef\xbf\xbd" "b");
}

TEST_F(Foreground, PagesGetARecordOrNull) {
    platform::Builder b;
    b.command_handler(dispatch_command);
    ASSERT_TRUE(platform::run_app(b, {}).ok());
    EXPECT_EQ(sim::invoke("main", "capture_foreground_target", nlohmann::json::object()).value, nullptr);
    sim::set_foreground(0x1001);
    EXPECT_EQ(sim::invoke("main", "capture_foreground_target", nlohmann::json::object()).value, 0x1001);
    auto d = sim::invoke("main", "describe_foreground_app", {{"target", 0x1001}});
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.value.dump(), R"({"exeName":"notepad.exe","title":"Untitled - Notepad"})");
    EXPECT_EQ(sim::invoke("main", "describe_foreground_app", {{"target", 0}}).value, nullptr);

    // The application's own window is a window of this process.
    platform::WindowSpec spec;
    spec.label = "dashboard";
    platform::Hwnd own = sim::add_window(spec).hwnd;
    // Windows made with add_window belong to this process, so its image path has to be set before
    // the window can be described.
    sim::set_process_image(sim::OWN_PROCESS_ID, u"C:\\Program Files\\Zelvon\\Zelvon.exe");
    sim::set_foreground(own);
    EXPECT_EQ(describe()->exe_name, "zelvon.exe");
}

}  // namespace
}  // namespace zelvon::shell

// The Linux backend's own logic that needs no display: region arithmetic and the
// two Windows tools as the shell's system integration drives them.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/linux/child_tools.hpp"
#include "platform/linux/linux_app.hpp"
#include "shell/commands.hpp"
#include "shell/system_integration.hpp"
#include "zelvon/platform/native.hpp"
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/webview.hpp"

namespace zp = zelvon::platform;
namespace fs = std::filesystem;

// combine_region overwrites dest and returns the kind of the result: 1 for empty, 2 for one
// rectangle, 3 for several. The sources are not consumed, so each of the three handles is deleted
// on its own.
TEST(LinuxRegions, CombineAndOwnership) {
    zp::Region a = zp::create_rect_region(0, 0, 10, 10);
    zp::Region b = zp::create_rect_region(5, 0, 20, 10);
    zp::Region dest = zp::create_rect_region(0, 0, 0, 0);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(zp::combine_region(dest, a, b, zp::CombineMode::Or), 2);     // one rectangle
    // The overlap from x 5 to 10 drops out, leaving 0 to 10 without it and 10 to 20: two separate
    // pieces.
    EXPECT_EQ(zp::combine_region(dest, a, b, zp::CombineMode::Xor), 3);    // two pieces
    EXPECT_EQ(zp::combine_region(dest, a, a, zp::CombineMode::Diff), 1);   // empty
    // Copy takes only the first source, so a zero handle is accepted as the second; And needs
    // both, and an unknown handle gives REGION_ERROR.
    EXPECT_EQ(zp::combine_region(dest, a, 0, zp::CombineMode::Copy), 2);
    EXPECT_EQ(zp::combine_region(dest, a, 999999, zp::CombineMode::And), zp::REGION_ERROR);
    EXPECT_TRUE(zp::delete_region(a));
    // A deleted handle is no longer known, so a second delete reports failure.
    EXPECT_FALSE(zp::delete_region(a));
    EXPECT_TRUE(zp::delete_region(b));
    EXPECT_TRUE(zp::delete_region(dest));
}

// Points XDG_CONFIG_HOME at a folder named after the process id, so the autostart entry is written
// there and not in the real user's configuration. SetUp empties the folder first, so each test
// starts without an entry.
class LinuxWindowsTools : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zelvon-tools-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Where the entry for the Run value ZelvonAI lands: the value's name becomes the file's name.
    fs::path entry() const { return dir_ / "autostart" / "ZelvonAI.desktop"; }
    fs::path dir_;
};

TEST_F(LinuxWindowsTools, AutostartEntryFollowsTheShellsRegistryCommands) {
    using namespace zelvon::shell;
    // The outer check asks whether the query worked, the dereferenced one what it answered; "not
    // enabled" is a successful answer.
    ASSERT_TRUE(is_autostart_enabled());
    EXPECT_FALSE(*is_autostart_enabled());
    // Disabling when nothing is there counts as done.
    EXPECT_TRUE(set_autostart(false));
    ASSERT_TRUE(set_autostart(true));
    // Enabling twice must succeed as well: an entry that is already there is no error.
    ASSERT_TRUE(set_autostart(true));
    EXPECT_TRUE(*is_autostart_enabled());
    std::ifstream in(entry());
    std::stringstream text;
    text << in.rdbuf();
    auto exe = zp::current_exe_path();
    ASSERT_TRUE(exe);
    // The search covers the text from Exec= to the line's end, so the resolved path must be quoted
    // and nothing may follow it.
    EXPECT_NE(text.str().find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\"\n"), std::string::npos)
        << text.str();
    ASSERT_TRUE(set_autostart(false));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(*is_autostart_enabled());
}

// Since the value's name becomes a file name, "../escape" joined to the autostart folder would
// give escape.desktop one level up, which is the path checked at the end. The tool itself still
// runs, so r holds a value and the refusal shows in its exit code.
TEST_F(LinuxWindowsTools, RegRefusesValueNamesThatAreNotPlainNames) {
    auto r = zp::run_hidden("reg", {"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v",
                                    "../escape", "/t", "REG_SZ", "/d", "\"/bin/true\"", "/f"});
    ASSERT_TRUE(r);
    EXPECT_NE(r->exit_code, 0);
    EXPECT_FALSE(fs::exists(dir_ / "escape.desktop"));
}

// Two escapings are applied in turn. A double quote becomes \" by the quoting and \\" by the
// value's escaping; a backslash becomes two, then four. A space needs only the surrounding quotes.
TEST(LinuxDesktopExec, QuotesThePathByTheEntryRules) {
    using zelvon::linux_desktop::desktop_exec_quote;
    EXPECT_EQ(desktop_exec_quote("/opt/Zelvon AI/zelvon"), "\"/opt/Zelvon AI/zelvon\"");
    // A quote, a dollar, a backtick and a backslash are escaped inside the quotes, and
    // the value's own escaping doubles the backslashes; a per cent sign is no field code.
    EXPECT_EQ(desktop_exec_quote("/a\"b$c`d\\e%f"), "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"");
}

// A round trip: toast_script builds the PowerShell text and toast_texts takes the title and body
// out of it again, so a change to the script's form or quoting has to keep both in step.
TEST(LinuxToast, TheScriptsTextsComeBackUnchanged) {
    using zelvon::linux_desktop::toast_texts;
    // PowerShell accepts the curly quotes U+2018 and U+2019 as single quotes, so they need the
    // same care as the straight one; $ and ` are its expansion and escape characters.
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
    // A script that shows no toast yields no texts, not a pair of empty ones.
    EXPECT_FALSE(toast_texts("Write-Host 'hello'"));
}

// A desktop entry is read line by line, so a newline in the path or the name would end its line
// and let the rest count as keys of its own, such as Hidden=true. Carriage return and DEL (0x7f)
// are refused as well.
TEST_F(LinuxWindowsTools, AutostartRefusesControlCharactersInThePathAndTheName) {
    const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    struct Case {
        std::string name, path;
    };
    for (const Case& c : std::vector<Case>{{"ZelvonAI", "\"/opt/zelvon\nHidden=true\nX-Injected=1\""},
                                           {"ZelvonAI", "/opt/zel\rvon"},
                                           {"ZelvonAI", std::string("/opt/zel\x7fvon")},
                                           {"Zelvon\nHidden=true", "\"/opt/zelvon\""}}) {
        auto r = zp::run_hidden("reg", {"add", key, "/v", c.name, "/t", "REG_SZ", "/d", c.path, "/f"});
        ASSERT_TRUE(r);
        EXPECT_NE(r->exit_code, 0) << c.path;
        // The folder itself must be absent, so the refusal has to come before anything is created.
        EXPECT_FALSE(fs::exists(dir_ / "autostart")) << c.path;
    }
}

// Notification bodies may be read as markup, so the five special characters become entities and
// tags or links in the text show as typed.
TEST(LinuxToast, TheBodyShowsAsTheLiteralText) {
    using zelvon::linux_desktop::notification_body_markup;
    EXPECT_EQ(notification_body_markup("Teks disalin"), "Teks disalin");
    EXPECT_EQ(notification_body_markup("<b>5 < 6</b> & 'x' \"y\""),
              "&lt;b&gt;5 &lt; 6&lt;/b&gt; &amp; &apos;x&apos; &quot;y&quot;");
    EXPECT_EQ(notification_body_markup("<a href=\"https://x.invalid\">x</a>"),
              "&lt;a href=&quot;https://x.invalid&quot;&gt;x&lt;/a&gt;");
}

// The limit counts bytes of the finished text, ellipsis included, and a cut never leaves part of a
// UTF-8 character.
TEST(LinuxToast, TitlesAndBodiesAreBoundedAndKeepWhatFollowsANul) {
    using zelvon::linux_desktop::notification_text;
    // Three bytes in UTF-8, so eleven letters with a limit of 10 keep seven. With "aaaaaaé" the
    // seventh byte is the first half of the é, so only six letters stay. In the NUL case the text
    // grows to 6 + 3 + 1 = 10 bytes, over its limit of 8, and 8 - 3 leaves five letters.
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string text;
        std::size_t max;
        std::string shown;
    };
    const Case cases[] = {
        {"Teks disalin", 256, "Teks disalin"},
        {std::string("before\0after", 12), 256, "before\uFFFDafter"},
        {std::string(10, 'a'), 10, std::string(10, 'a')},
        {std::string(11, 'a'), 10, std::string(7, 'a') + ellipsis},
        // The cut falls inside "é" (two bytes): the whole character goes.
        {"aaaaaa\u00e9bbb", 10, "aaaaaa" + ellipsis},
        // A NUL's replacement is counted at its own size.
        {std::string("aaaaaa\0b", 8), 8, "aaaaa" + ellipsis},
    };
    for (const Case& c : cases) EXPECT_EQ(notification_text(c.text, c.max), c.shown) << c.text.size();

    const std::string huge(1 << 20, 'x');
    const std::string body = notification_text(huge, zelvon::linux_desktop::kNotificationBodyMax);
    EXPECT_LE(body.size(), zelvon::linux_desktop::kNotificationBodyMax);
    EXPECT_EQ(body.substr(body.size() - ellipsis.size()), ellipsis);
    // Each NUL grows from one byte to three, so this checks that the limit is applied to the
    // output and not to the input's size.
    EXPECT_LE(notification_text(std::string(200 * 1024, '\0'), zelvon::linux_desktop::kNotificationTitleMax).size(),
              zelvon::linux_desktop::kNotificationTitleMax);
}

// Regions as CreateRectRgn makes them: corners in either order, edges at the limits.
TEST(LinuxRegions, NormaliseCornersAndSaturateEdges) {
    constexpr std::int32_t lo = INT32_MIN, hi = INT32_MAX;
    struct Case {
        std::int32_t l, t, r, b;
        int kind;  // 1 empty, 2 one rectangle
    };
    // From lo to hi is 2^32 - 1 wide, more than an int32 holds; if it wrapped, the width would be
    // -1 and the region would come out empty. The last two rows have no width, and saturating must
    // not give them any.
    for (const Case& c : std::vector<Case>{{10, 10, 0, 0, 2},
                                           {0, 10, 10, 0, 2},
                                           {lo, lo, hi, hi, 2},
                                           {hi, hi, lo, lo, 2},
                                           {lo, 0, hi, 10, 2},
                                           {5, 5, 5, 9, 1},
                                           {hi, hi, hi, hi, 1}}) {
        zp::Region r = zp::create_rect_region(c.l, c.t, c.r, c.b);
        ASSERT_NE(r, 0u);
        zp::Region copy = zp::create_rect_region(0, 0, 0, 0);
        // Copying serves only to learn the kind, which combine_region returns.
        EXPECT_EQ(zp::combine_region(copy, r, 0, zp::CombineMode::Copy), c.kind) << c.l << "," << c.t << "," << c.r << "," << c.b;
        zp::delete_region(r);
        zp::delete_region(copy);
    }
    // An inverted rectangle is the same point set as the upright one.
    zp::Region a = zp::create_rect_region(10, 20, 0, 0), b = zp::create_rect_region(0, 0, 10, 20);
    zp::Region d = zp::create_rect_region(0, 0, 0, 0);
    // Xor of two equal point sets leaves nothing, hence kind 1.
    EXPECT_EQ(zp::combine_region(d, a, b, zp::CombineMode::Xor), 1);
    for (auto r : {a, b, d}) zp::delete_region(r);
}

TEST(LinuxRegions, ShapeRectanglesAreClippedToTheWindowBeforeNarrowing) {
    using zelvon::linux_desktop::shape_rectangles;
    // Builds a cairo region, runs shape_rectangles for a window of w by h and flattens the result
    // into arrays, which compare directly. The region can be destroyed before the comparison
    // because the rectangles are copied out.
    auto shape = [](std::vector<cairo_rectangle_int_t> rects, int w, int h) {
        cairo_region_t* r = cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
        auto out = shape_rectangles(r, w, h);
        cairo_region_destroy(r);
        std::vector<std::array<int, 4>> flat;
        for (auto& s : out) flat.push_back({s.x, s.y, s.width, s.height});
        return flat;
    };
    using V = std::vector<std::array<int, 4>>;
    // 70000 wide would wrap to 4464 in 16 bits; -40000 to 25536.
    EXPECT_EQ(shape({{-40000, 0, 110000, 30}}, 200, 40), (V{{0, 0, 200, 30}}));
    EXPECT_EQ(shape({{0, 0, INT32_MAX, INT32_MAX}}, 180, 60), (V{{0, 0, 180, 60}}));
    // 150 + 100 reaches 250 and is cut at 200, leaving a width of 50; the second rectangle starts
    // beyond the window and is dropped.
    EXPECT_EQ(shape({{150, 10, 100, 10}, {300, 0, 10, 10}}, 200, 40), (V{{150, 10, 50, 10}}));
    // 66000 would wrap to 464 in 16 bits, so the rectangle has to be dropped while its coordinates
    // are still wide.
    EXPECT_EQ(shape({{66000, 0, 10, 10}}, 200, 40), V{});
    // Here the window does not limit enough, and the sides stop at 32767, the largest signed
    // 16-bit value.
    EXPECT_EQ(shape({{0, 0, 100000, 100000}}, 100000, 100000), (V{{0, 0, 32767, 32767}}));
}

TEST(LinuxRegions, TheBoundingShapeKeepsToWhatThePagePaints) {
    using zelvon::linux_desktop::bounding_rectangles;
    using zelvon::linux_desktop::PaintedRect;
    using V = std::vector<std::array<int, 4>>;
    auto shape = [](const cairo_region_t* region, std::optional<std::vector<PaintedRect>> painted, double scale, int w, int h) {
        V flat;
        for (auto& s : bounding_rectangles(region, painted, scale, w, h)) flat.push_back({s.x, s.y, s.width, s.height});
        return flat;
    };
    // Covers x 200 to 280 and y 456 to 500, ending at the bottom edge of the 480 by 500 window
    // that all the cases use.
    const cairo_rectangle_int_t grown{200, 456, 80, 44};
    cairo_region_t* region = cairo_region_create_rectangle(&grown);
    struct Case {
        const char* what;
        const cairo_region_t* region;
        // No value means the page reported no shape and the region alone counts; an empty list
        // means nothing is painted, so nothing shows.
        std::optional<std::vector<PaintedRect>> painted;
        double scale;
        V expected;
    };
    // In the scaled case, the left edge 10.3 * 2 = 20.6 goes down to 20 and the right edge 15.5 *
    // 2 = 31 stays, giving a width of 11; the top 41.2 goes down to 41 and the bottom 43.2 up to
    // 44, giving a height of 3. Rounding outward keeps partly covered pixels visible.
    const Case cases[] = {
        {"no painted shape: the region alone", region, std::nullopt, 1, {{200, 456, 80, 44}}},
        {"the region cut to the capsule inside its margin", region, std::vector<PaintedRect>{{208, 464, 64, 28}}, 1, {{208, 464, 64, 28}}},
        {"painted parts outside the region stay hidden", region, std::vector<PaintedRect>{{0, 0, 50, 50}, {270, 480, 40, 10}}, 1, {{270, 480, 10, 10}}},
        {"no region (the whole window) shows all that is painted", nullptr, std::vector<PaintedRect>{{10, 20, 30, 40}}, 1, {{10, 20, 30, 40}}},
        {"scaled, edges outward", nullptr, std::vector<PaintedRect>{{10.3, 20.6, 5.2, 1}}, 2, {{20, 41, 11, 3}}},
        {"nothing painted shows nothing", nullptr, std::vector<PaintedRect>{}, 1, {}},
        {"empty and inverted rectangles are left out", nullptr, std::vector<PaintedRect>{{5, 5, 0, 10}, {5, 5, -3, 10}}, 1, {}},
        {"painted past the window is cut to it", nullptr, std::vector<PaintedRect>{{-1e12, 0, 2e12, 10}}, 1, {{0, 0, 480, 10}}},
    };
    for (const Case& c : cases) EXPECT_EQ(shape(c.region, c.painted, c.scale, 480, 500), c.expected) << c.what;
    cairo_region_destroy(region);
}

// The result has two layers: the outer one is empty when the input is refused, the inner one when
// the page sends null to clear its shape. Callers must tell the two apart.
TEST(LinuxRegions, PaintedRectanglesFromThePageAreReadStrictly) {
    using zelvon::linux_desktop::read_painted_rects;
    using nlohmann::json;
    auto cleared = read_painted_rects(json());
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->has_value());
    // Fractions are kept and unknown keys ignored; strictness applies to the four numbers a
    // rectangle needs.
    auto two = read_painted_rects(json::parse(R"([{"x":1,"y":2.5,"width":3,"height":4},{"x":0,"y":0,"width":1,"height":1,"extra":7}])"));
    ASSERT_TRUE(two);
    ASSERT_EQ((*two)->size(), 2u);
    EXPECT_DOUBLE_EQ((**two)[0].y, 2.5);
    for (const char* refused : {R"({})", R"("x")", R"([[1,2,3,4]])", R"([{"x":1,"y":2,"width":3}])",
                                R"([{"x":"1","y":2,"width":3,"height":4}])"}) {
        json value = json::parse(refused, nullptr, false);
        EXPECT_FALSE(read_painted_rects(value)) << refused;
    }
    // JSON text cannot express NaN, so this value is built in code.
    EXPECT_FALSE(read_painted_rects(json::array({{{"x", NAN}, {"y", 0}, {"width", 1}, {"height", 1}}})));
    json many = json::array();
    // One over the limit: 4097 rectangles are refused, and after one is erased the remaining 4096
    // pass.
    for (int i = 0; i < 4097; ++i) many.push_back({{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
    EXPECT_FALSE(read_painted_rects(many));
    many.erase(many.begin());
    EXPECT_TRUE(read_painted_rects(many));
}

TEST(LinuxWebEngine, TheLogNamesWhatThisBackendRuns) {
    EXPECT_EQ(zp::web_engine_name(), "WebKitGTK");
}

/*
 * Drives the tray icon and its menu through the simulated platform and checks what each choice or
 * click does to the windows. Apart from the test of failing builds, a test calls build() first,
 * then feeds in menu ids or icon events and reads the result back from the simulated windows,
 * event log, restart count and exit codes. The pill needs one more step: it counts as visible only
 * after its page has reported a region, so tests that hide it go through pill_reported().
 */
#include <gtest/gtest.h>

#include "platform/sim/sim.hpp"
#include "platform/sim/sim_tray.hpp"
#include "shell/commands.hpp"
#include "tests/unit/shell/pill_desktop.hpp"
#include "shell/pill_region.hpp"
#include "shell/tray.hpp"

namespace zelvon::shell {
namespace {

using platform::MouseButton;
using Kind = platform::TrayIconEvent::Kind;

class Tray : public fixtures::PillDesktop {
protected:
    // ASSERT_TRUE leaves only this helper when it fails; the test body goes on, with the failure
    // recorded.
    void build() { ASSERT_TRUE(setup_tray(app).ok()); }
    // The pill as its page leaves it after a report: shown with its visible region.
    void pill_reported() {
        // The order matters: showing alone leaves is_pill_visible() false, and the region report
        // that follows makes it true.
        ASSERT_TRUE(show_pill(app).ok());
        ASSERT_TRUE(set_pill_interaction_regions(app, {}, {{200, 450, 80, 40}}, 480, 500).ok());
        ASSERT_TRUE(is_pill_visible(win("main")));
    }
};

TEST_F(Tray, MenuTooltipIconAndWindowIcons) {
    build();
    const platform::TraySpec* t = sim::tray();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->menu.size(), 3u);
    const std::pair<const char*, const char*> items[] = {
        {"toggle_dash", "Buka Dashboard Utama"},
        {"toggle_pill", "Tampilkan / Sembunyikan Pill"},
        {"quit", "Keluar dari Zelvon AI"},
    };
    // The size assertion above keeps these three indexes inside the menu.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(t->menu[i].id, items[i].first);
        EXPECT_EQ(t->menu[i].text, items[i].second);
        EXPECT_TRUE(t->menu[i].enabled);
    }
    EXPECT_EQ(t->tooltip, "Zelvon AI - Just zelvon, we type");
    ASSERT_TRUE(t->icon.has_value());
    EXPECT_EQ(t->icon->width, 2u);
    EXPECT_TRUE(sw("dashboard").has_icon);
    EXPECT_TRUE(sw("scratchpad").has_icon);
    EXPECT_FALSE(sw("main").has_icon);
    EXPECT_EQ(sim::tray_builds(), 1);
}

TEST_F(Tray, WithoutADefaultIconTheTrayHasNoImage) {
    start(false);
    build();
    EXPECT_FALSE(sim::tray()->icon.has_value());
    EXPECT_FALSE(sw("dashboard").has_icon);
    EXPECT_FALSE(sw("scratchpad").has_icon);
}

TEST_F(Tray, WindowIconFailuresAndMissingWindowsAreIgnored) {
    // Two troubles at once: one window is gone and setting an icon fails on those left. build()
    // still asserts success, and the tray keeps its own image.
    sim::remove_window("scratchpad");
    sim::fail("set_icon", "no icon for you");
    build();
    EXPECT_TRUE(sim::tray()->icon.has_value());
}

TEST_F(Tray, TheFirstFacilityErrorEndsTheBuild) {
    for (const char* failing : {"menu_item", "tray_menu", "tray_icon"}) {
        SCOPED_TRACE(failing);
        // A new desktop for each round, so that the failure under test is the one just switched
        // on.
        start(true);
        sim::fail(failing, std::string(failing) + " refused");
        auto r = setup_tray(app);
        ASSERT_FALSE(r.ok());
        // The facility's message comes back unchanged, and no half-built tray is left behind.
        EXPECT_EQ(r.error(), std::string(failing) + " refused");
        EXPECT_EQ(sim::tray(), nullptr);
    }
}

TEST_F(Tray, TogglePillHidesAVisiblePillAndShowsItAgain) {
    build();
    pill_reported();
    sim::choose_tray_item("toggle_pill");
    EXPECT_FALSE(sw("main").visible);
    // Hiding keeps the region the page reported.
    EXPECT_EQ(pill_state().visual_regions.size(), 1u);

    sim::clear_events();
    sim::choose_tray_item("toggle_pill");
    EXPECT_TRUE(sw("main").visible);
    EXPECT_FALSE(is_pill_visible(win("main")));  // waits for the page again
    ASSERT_EQ(sim::events().size(), 1u);
    EXPECT_EQ(sim::events()[0].name, "zelvon://pill-shown");
}

TEST_F(Tray, TogglePillShowsAPillStillWaitingForItsRegion) {
    build();
    ASSERT_TRUE(show_pill(app).ok());
    sim::clear_events();
    // The window is already shown but has no region yet, so the toggle takes it as not visible: it
    // shows the pill again, with one more event, instead of hiding it.
    sim::choose_tray_item("toggle_pill");
    EXPECT_TRUE(sw("main").visible);
    EXPECT_EQ(sim::events().size(), 1u);
}

TEST_F(Tray, TogglePillRestoresAMinimisedPill) {
    build();
    pill_reported();
    // A minimised pill still has its visible flag set, yet the toggle must bring it back, not hide
    // it.
    sw("main").minimized = true;
    sim::choose_tray_item("toggle_pill");
    EXPECT_FALSE(sw("main").minimized);
    EXPECT_TRUE(sw("main").visible);
}

TEST_F(Tray, TogglePillWithoutThePillRestarts) {
    build();
    sim::remove_window("main");
    sim::choose_tray_item("toggle_pill");
    EXPECT_EQ(sim::restarts(), 1);
    EXPECT_EQ(sim::stderr_lines(), std::vector<std::string>{"Pill window is gone; restarting Zelvon"});
}

TEST_F(Tray, DashboardAndQuitItems) {
    build();
    sw("scratchpad").visible = true;
    sim::choose_tray_item("toggle_dash");
    EXPECT_TRUE(sw("dashboard").visible);
    EXPECT_TRUE(sw("dashboard").focused);
    // Ids are matched with case, so this one does nothing.
    sim::choose_tray_item("Quit");
    EXPECT_TRUE(sim::exit_codes().empty());
    sim::choose_tray_item("quit");
    EXPECT_EQ(sim::exit_codes(), std::vector<int>{0});
}

TEST_F(Tray, OnlyALeftReleaseOnTheIconOpensTheDashboard) {
    build();
    // The press alone is ignored; the release further down is what counts.
    sim::tray_icon_event({Kind::Click, MouseButton::Left, platform::ButtonState::Down, {}, 5, 5});
    EXPECT_FALSE(sw("dashboard").visible);
    for (auto kind : {Kind::DoubleClick, Kind::Enter, Kind::Move, Kind::Leave})
        sim::tray_icon_event({kind, MouseButton::Left, platform::ButtonState::Up, {}, 5, 5});
    sim::click_tray_icon(MouseButton::Right);
    sim::click_tray_icon(MouseButton::Middle);
    EXPECT_FALSE(sw("dashboard").visible);
    EXPECT_EQ(sim::tray_menu_opens(), 1);  // the right release

    sim::tray_icon_event({Kind::Click, MouseButton::Left, platform::ButtonState::Up, {}, 5, 5});
    EXPECT_TRUE(sw("dashboard").visible);
    EXPECT_EQ(sim::tray_menu_opens(), 2);  // and the menu opens too
}

}  // namespace
}  // namespace zelvon::shell

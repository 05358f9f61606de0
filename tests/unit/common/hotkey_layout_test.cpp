// Hotkeys registered by their place follow a layout change: each moves where its place now
// gives another virtual key, and nothing is lost when the system refuses the move.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/common/hotkey_layout.hpp"

namespace zp = zelvon::platform;

namespace {

struct Value {
    unsigned key = 0;
    unsigned modifiers = 0;
};
struct Hotkey {
    Value value;
    unsigned vk = 0;
    int id = 0;
    bool down = false;
};

// Scan codes to virtual keys: a US layout, Dvorak's letters (D's place gives E), and a layout
// without Latin letters whose keys still give the US virtual keys (Windows' Russian).
const std::map<unsigned, unsigned> kUs = {{0x20, 'D'}, {0x15, 'Y'}, {0x2C, 'Z'}, {0x0C, 0xBD}};
const std::map<unsigned, unsigned> kDvorak = {{0x20, 'E'}, {0x15, 'F'}, {0x2C, 0xDE}, {0x0C, 0xDB}};
const std::map<unsigned, unsigned> kGerman = {{0x20, 'D'}, {0x15, 'Z'}, {0x2C, 'Y'}, {0x0C, 0xDB}};

auto layout(const std::map<unsigned, unsigned>& table) {
    return [&table](unsigned scan) {
        auto it = table.find(scan);
        return it == table.end() ? 0u : it->second;
    };
}

// The system's registrations: (modifiers, vk) by id; a combination in `taken` is refused.
struct System {
    std::map<int, std::pair<unsigned, unsigned>> registered;
    std::set<std::pair<unsigned, unsigned>> taken;
    int next = 1;
    std::string log;
    int add(unsigned modifiers, unsigned vk) {
        if (taken.count({modifiers, vk})) return 0;
        registered[next] = {modifiers, vk};
        log += "+" + std::to_string(vk) + " ";
        return next++;
    }
    void remove(int id) {
        log += "-" + std::to_string(registered[id].second) + " ";
        registered.erase(id);
    }
    // Registers the hotkeys as at start-up, under `table`.
    std::vector<Hotkey> start(const std::vector<Value>& values, const std::map<unsigned, unsigned>& table) {
        std::vector<Hotkey> out;
        for (const auto& v : values) {
            const unsigned vk = zp::placed_vk(v.key, layout(table));
            out.push_back({v, vk, add(v.modifiers, vk), false});
        }
        log.clear();
        return out;
    }
    void follow(std::vector<Hotkey>& hotkeys, const std::map<unsigned, unsigned>& table) {
        zp::follow_layout(hotkeys, layout(table), [this](unsigned m, unsigned vk) { return add(m, vk); },
                          [this](int id) { remove(id); });
    }
};

constexpr unsigned kCtrlShift = 3;

}  // namespace

TEST(HotkeyLayout, PlacesOfLettersDigitsAndPunctuation) {
    const std::pair<unsigned, unsigned> cases[] = {
        {'Q', 0x10}, {'P', 0x19}, {'A', 0x1E}, {'L', 0x26}, {'Z', 0x2C}, {'M', 0x32}, {'1', 0x02},
        {'0', 0x0B}, {0xBD, 0x0C}, {0xBF, 0x35}, {0xC0, 0x29}, {0xDC, 0x2B},
        // No place that a layout moves: function keys, space, the arrows.
        {0x77, 0}, {0x20, 0}, {0x25, 0},
    };
    for (auto [vk, scan] : cases) EXPECT_EQ(zp::us_scan_code(vk), scan) << "virtual key " << vk;
    // Nothing at the place in the layout: the key itself.
    EXPECT_EQ(zp::placed_vk('Q', layout(kUs)), static_cast<unsigned>('Q'));
    EXPECT_EQ(zp::placed_vk(0x77, layout(kDvorak)), 0x77u);
}

TEST(HotkeyLayout, FollowsTheLayoutWhereThePlaceMoves) {
    struct Case {
        const char* what;
        std::map<unsigned, unsigned> const* to;
        unsigned d_vk, y_vk;  // registered afterwards for the shortcuts on D's and Y's places
        std::string log;
    };
    const Case cases[] = {
        {"same layout again: nothing registered", &kUs, 'D', 'Y', ""},
        {"Dvorak: both move, the new key first", &kDvorak, 'E', 'F', "+69 -68 +70 -89 "},
        {"German: only Y's place moves", &kGerman, 'D', 'Z', "+90 -89 "},
    };
    for (const auto& c : cases) {
        System sys;
        auto hotkeys = sys.start({{'D', kCtrlShift}, {'Y', kCtrlShift}}, kUs);
        sys.follow(hotkeys, *c.to);
        EXPECT_EQ(hotkeys[0].vk, c.d_vk) << c.what;
        EXPECT_EQ(hotkeys[1].vk, c.y_vk) << c.what;
        EXPECT_EQ(sys.log, c.log) << c.what;
        // What the system holds is what the hotkeys say, under their ids.
        ASSERT_EQ(sys.registered.size(), 2u) << c.what;
        for (const auto& h : hotkeys) EXPECT_EQ(sys.registered.at(h.id).second, h.vk) << c.what;
    }
}

TEST(HotkeyLayout, ARefusedOrHeldHotkeyStaysWhereItWasUntilTheNextChange) {
    System sys;
    auto hotkeys = sys.start({{'D', kCtrlShift}, {'Y', kCtrlShift}}, kUs);
    sys.taken.insert({kCtrlShift, 'E'});  // another program holds Ctrl+Shift+E
    hotkeys[1].down = true;               // the shortcut on Y's place is held
    sys.follow(hotkeys, kDvorak);
    EXPECT_EQ(hotkeys[0].vk, static_cast<unsigned>('D'));
    EXPECT_EQ(hotkeys[1].vk, static_cast<unsigned>('Y'));
    EXPECT_EQ(sys.log, "");
    EXPECT_EQ(sys.registered.size(), 2u);

    // Freed and let go: the next change moves both.
    sys.taken.clear();
    hotkeys[1].down = false;
    sys.follow(hotkeys, kDvorak);
    EXPECT_EQ(hotkeys[0].vk, static_cast<unsigned>('E'));
    EXPECT_EQ(hotkeys[1].vk, static_cast<unsigned>('F'));
    EXPECT_EQ(sys.registered.size(), 2u);
}

/*
 * Checks how the storage profile is judged, from the pure classification of a probe and of a
 * file's header up to the start-up check and the answers pages receive. The simulator supplies the
 * probe result and the storage files, while the time is passed in as an argument, so nothing here
 * waits. The start-up check leaves results that later calls to check_local_storage read, and the
 * fixture clears them between tests.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_profile.hpp"
#include "shell/profile_check.hpp"

namespace zelvon::shell {
namespace {

using platform::ProfileProbe;
using platform::StorageFile;
using platform::WriteFailure;

class ProfileCheck : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        reset_profile_check();
    }
};

ProfileProbe probe(bool exists, bool readable, bool writable, WriteFailure why, std::uint64_t free) {
    ProfileProbe p;
    p.exists = exists;
    p.readable = readable;
    p.writable = writable;
    p.write_failure = why;
    p.free_bytes = free;
    return p;
}

TEST_F(ProfileCheck, ClassifiesWhatTheProbeFound) {
    // One GiB stands for ample room, so that in the cases using it the outcome depends on the
    // other probe fields. The margin itself still counts as enough space; one byte less makes the
    // state full.
    const std::uint64_t plenty = 1ull << 30;
    struct Case {
        ProfileProbe p;
        ProfileState want;
    } cases[] = {
        {probe(true, true, true, WriteFailure::none, plenty), ProfileState::ok},
        {probe(true, true, true, WriteFailure::none, STORAGE_FREE_MARGIN), ProfileState::ok},
        {probe(true, true, true, WriteFailure::none, STORAGE_FREE_MARGIN - 1), ProfileState::full},
        {probe(true, true, false, WriteFailure::no_space, plenty), ProfileState::full},
        {probe(true, true, false, WriteFailure::read_only, plenty), ProfileState::read_only},
        {probe(true, true, false, WriteFailure::other, plenty), ProfileState::unavailable},
        {probe(true, false, true, WriteFailure::none, plenty), ProfileState::unavailable},
        {probe(false, false, false, WriteFailure::other, plenty), ProfileState::unavailable},
    };
    // States are compared by name so that a failure prints readable text, followed by the three
    // flags and the free space of the case.
    for (const auto& c : cases)
        EXPECT_EQ(profile_state_name(classify_profile(c.p)), std::string(profile_state_name(c.want)))
            << c.p.exists << c.p.readable << c.p.writable << " free " << c.p.free_bytes;
}

// A database header: page size, page count, change counter and the counter the count was written with.
std::string header(std::uint32_t page, std::uint32_t pages, std::uint32_t counter, std::uint32_t valid_for) {
    // The explicit length of 16 keeps the zero byte that ends the signature; without it the string
    // would stop at 15 characters.
    std::string h("SQLite format 3\0", 16);
    h.resize(100, '\0');
    // Writes the lowest n bytes of v with the most significant first, filling from the last
    // position backwards. For example, 4096 in two bytes becomes 0x10 0x00.
    auto put = [&h](std::size_t at, std::uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i, v >>= 8) h[at + i] = static_cast<char>(v & 0xff);
    };
    // The page size field has two bytes and 65536 does not fit, so the SQLite format stores it as
    // 1.
    put(16, page == 65536 ? 1 : page, 2);
    put(24, counter, 4);
    put(28, pages, 4);
    put(92, valid_for, 4);
    return h;
}

TEST_F(ProfileCheck, RecognisesADamagedStorageFile) {
    struct Case {
        const char* what;
        StorageFile f;
        bool damaged;
    } cases[] = {
        {"an empty file is a new database", {"a", 0, ""}, false},
        {"a whole database", {"a", 4096 * 3, header(4096, 3, 7, 7)}, false},
        {"large pages", {"a", 65536 * 2, header(65536, 2, 1, 1)}, false},
        {"a stale page count is not trusted", {"a", 4096 * 2, header(4096, 9, 8, 7)}, false},
        {"shorter than its header", {"a", 60, header(4096, 1, 1, 1).substr(0, 60)}, true},
        {"not a database", {"a", 8192, std::string(100, 'x')}, true},
        {"a page size that is none", {"a", 3000 * 2, header(3000, 2, 1, 1)}, true},
        {"cut inside a page", {"a", 4096 * 3 - 1000, header(4096, 3, 1, 1)}, true},
        {"cut at a page, short of its pages", {"a", 4096 * 2, header(4096, 5, 4, 4)}, true},
    };
    // The stored page count matters only when the two counters agree. With 8 and 7 a claim of 9
    // pages in a 2-page file is ignored; with 4 and 4 a claim of 5 pages in a 2-page file means
    // damage. A length of 11288 is no multiple of 4096, so that file was cut inside a page.
    for (const auto& c : cases) EXPECT_EQ(storage_file_damaged(c.f), c.damaged) << c.what;
}

TEST_F(ProfileCheck, StartSetsADamagedFileAsideAndReportsItOnceToTheDashboard) {
    const std::string dir = platform::profile_folder("app.id") + "/localstorage/";
    // The first file is 5000 bytes long, which is not a whole number of 4096-byte pages; the
    // second holds exactly the two pages its header names.
    sim::set_profile_storage_files({{dir + "bad.localstorage", 5000, header(4096, 2, 1, 1)},
                                    {dir + "good.localstorage", 8192, header(4096, 2, 1, 1)}});
    check_profile_at_start("app.id", 1797568200);  // 2026-12-18 04:30:00 UTC
    const std::string moved = dir + "bad.localstorage.damaged-20261218T043000Z";
    // The new name is the old one plus a suffix made from the UTC time passed in, and the whole
    // file is left where it was.
    EXPECT_EQ(sim::set_aside_files(), std::vector<std::string>{dir + "bad.localstorage -> " + moved});

    const auto t0 = platform::Instant{} + std::chrono::hours(1);
    // A check from another window gets an empty list and does not use up the report, which the
    // dashboard still receives next.
    EXPECT_TRUE(check_local_storage("main", t0)["setAside"].empty());
    const auto first = check_local_storage("dashboard", t0);
    EXPECT_EQ(first["setAside"], nlohmann::ordered_json::array({moved}));
    EXPECT_EQ(first["state"], "ok");
    EXPECT_EQ(first["atStart"], "ok");
    EXPECT_TRUE(check_local_storage("dashboard", t0)["setAside"].empty());
}

TEST_F(ProfileCheck, AFileThatCannotBeSetAsideIsLeftAndNotReported) {
    // Ten bytes cannot hold the 100-byte header, so this file counts as damaged and a move is
    // attempted.
    sim::set_profile_storage_files({{"/p/localstorage/bad.localstorage", 10, "xx"}});
    sim::fail("set_aside_file", "Permission denied");
    check_profile_at_start("app.id", 0);
    EXPECT_TRUE(check_local_storage("dashboard", platform::Instant{})["setAside"].empty());
}

TEST_F(ProfileCheck, AProfileThatCannotBeWrittenAtStartStaysKnown) {
    sim::set_profile_probe(probe(true, true, false, WriteFailure::read_only, 1ull << 30));
    check_profile_at_start("app.id", 0);
    sim::set_profile_probe(probe(true, true, true, WriteFailure::none, 1ull << 30));
    const auto answer = check_local_storage("scratchpad", platform::Instant{} + std::chrono::hours(1));
    // The start-up result is kept apart from the current one, so a later recovery changes the
    // state but not this value.
    EXPECT_EQ(answer["atStart"], "read-only");
    EXPECT_EQ(answer["state"], "ok");
}

TEST_F(ProfileCheck, ChecksSoonAfterEachOtherShareOneProbe) {
    check_profile_at_start("app.id", 0);
    // The start-up check probes too, so later counts are measured from here.
    const int at_start = sim::profile_probes();
    const auto t0 = platform::Instant{} + std::chrono::hours(1);
    EXPECT_EQ(check_local_storage("scratchpad", t0)["state"], "ok");
    // The disk fills: a check within the reuse time still answers the last probe, the next one sees it.
    sim::set_profile_probe(probe(true, true, false, WriteFailure::no_space, 0));
    // One millisecond before the reuse time ends the old answer still holds; at exactly the reuse
    // time a new probe is made. The window asking makes no difference, since both share the same
    // result.
    EXPECT_EQ(check_local_storage("dashboard", t0 + STORAGE_CHECK_REUSE - std::chrono::milliseconds(1))["state"], "ok");
    EXPECT_EQ(sim::profile_probes(), at_start + 1);
    EXPECT_EQ(check_local_storage("scratchpad", t0 + STORAGE_CHECK_REUSE)["state"], "full");
    EXPECT_EQ(sim::profile_probes(), at_start + 2);
}

}  // namespace
}  // namespace zelvon::shell

// The profile folder on the real filesystem: the probe, the storage files the engine keeps
// there, and a file set aside with its journals. A full or read-only filesystem needs a mount
// of its own: the desktop storage test covers those.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zelvon/platform/profile.hpp"

namespace fs = std::filesystem;
using namespace zelvon::platform;

namespace {

// Runs the profile folder functions against real files under /tmp. Each test gets a fresh folder
// in dir, fills it through write, calls one function of the platform code and then looks at the
// disk as well as at the result. TearDown deletes the whole folder, so no test sees another's
// files.
class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zelvon-profile-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const fs::path& p, const std::string& data) {
        // Creating the parents lets a test name a file in a folder that is not there yet.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << data;
    }
    fs::path dir;
};

TEST_F(Profile, AWritableFolderPassesTheProbeAndKeepsNoProbeFile) {
    const ProfileProbe p = probe_profile(dir.string());
    EXPECT_TRUE(p.exists && p.readable && p.writable) << p.error;
    EXPECT_EQ(p.write_failure, WriteFailure::none);
    EXPECT_GT(p.free_bytes, 0u);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Profile, AMissingFolderOrAFileIsNoProfile) {
    const ProfileProbe missing = probe_profile((dir / "none").string());
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(missing.error.empty());
    write(dir / "plain", "x");
    // The path is there, but it is a plain file: exists is true only for a folder.
    EXPECT_FALSE(probe_profile((dir / "plain").string()).exists);
}

TEST_F(Profile, ListsTheLocalStorageFilesWithTheirHeaders) {
    // The explicit length 16 keeps the closing NUL, which a plain C string would drop. The file is
    // 16 + 200 = 216 bytes, longer than the 100 header bytes compared below.
    const std::string head = std::string("SQLite format 3\0", 16) + std::string(200, 'h');
    write(dir / "localstorage" / "app_localhost_0.localstorage", head);
    write(dir / "localstorage" / "app_localhost_0.localstorage-wal", "wal");
    // It has the right ending but lies outside localstorage, so the listing must pass over it, as
    // it must over the -wal file.
    write(dir / "other.localstorage", head);
    const auto files = profile_storage_files(dir.string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, (dir / "localstorage" / "app_localhost_0.localstorage").string());
    EXPECT_EQ(files[0].size, head.size());
    EXPECT_EQ(files[0].header, head.substr(0, 100));
}

TEST_F(Profile, SetsAFileAsideWithItsJournalsAndNeverOverwrites) {
    const fs::path db = dir / "localstorage" / "a.localstorage";
    write(db, "damaged");
    write(fs::path(db.string() + "-wal"), "wal");
    auto moved = set_aside_file(db.string(), ".damaged-1");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, db.string() + ".damaged-1");
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    // The suffix goes before "-wal", so the journal's name is still the moved database's name plus
    // "-wal", the name SQLite looks for.
    EXPECT_TRUE(fs::exists(db.string() + ".damaged-1-wal"));

    // The target name is taken now, so the second call must fail and leave both files: the earlier
    // copy with its old bytes and the new one in its place.
    write(db, "again");
    EXPECT_FALSE(set_aside_file(db.string(), ".damaged-1"));
    std::ifstream kept(db.string() + ".damaged-1");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "damaged");
    EXPECT_TRUE(fs::exists(db));
}

}  // namespace

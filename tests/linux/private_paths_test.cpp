// The program's own folders and files: closed to other users, never through a link, never
// in a folder somebody else owns, and never anywhere but the user's home without one.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/private_paths.hpp"

namespace fs = std::filesystem;
using namespace zelvon::linux_desktop;

namespace {

// Sets or unsets an environment variable for one test, and puts it back.
class EnvVar {
public:
    // A null value unsets the variable. The old value is copied, since setenv may invalidate what
    // getenv returned. The name is kept as a pointer and must outlive the object, while the new
    // value is needed only during the call, so a temporary's c_str() will do.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    // A variable that was unset before is unset again, not left empty; xdg_base and user_home are
    // tested on that difference.
    ~EnvVar() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Gives each test an empty folder named after the process id, and removes it afterwards.
class PrivatePaths : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zelvon-private-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // lstat reports on a link itself and not on its target. The mask drops the file type and keeps
    // the permission and special bits; a missing path gives 0, which no expected mode equals.
    static unsigned mode_of(const fs::path& p) {
        struct stat st{};
        return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    fs::path dir_;
};

}  // namespace

// Each case prepares a path under a folder named after the case, calls ensure_private_dir and
// checks the result. An accepted folder must end at 0700; a refusal must name its reason.
TEST_F(PrivatePaths, FoldersAreMadeClosedOrRefused) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& p);
        bool close_if_open;
        bool accepted;
        const char* reason;  // part of the refusal
    } cases[] = {
        {"absent, with absent parents", [](const fs::path&) {}, false, true, ""},
        {"ours and closed", [](const fs::path& p) { fs::create_directories(p); chmod(p.c_str(), 0700); }, false, true, ""},
        {"ours and open, closed on request", [](const fs::path& p) { fs::create_directories(p); chmod(p.c_str(), 0755); },
         true, true, ""},
        {"ours and open", [](const fs::path& p) { fs::create_directories(p); chmod(p.c_str(), 0755); }, false, false,
         "open to other users"},
        {"a link to a closed folder of ours",
         [](const fs::path& p) {
             // The target is ours and closed, so only the link itself can be the reason for the
             // refusal.
             fs::create_directories(p.parent_path() / "real");
             chmod((p.parent_path() / "real").c_str(), 0700);
             fs::create_directory_symlink(p.parent_path() / "real", p);
         },
         true, false, "link"},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, true, false, "not a folder"},
    };
    for (const auto& c : cases) {
        const bool absent = std::string(c.name).starts_with("absent");
        // The absent case goes three levels below its folder, so the call has to make x, y and
        // profile; the other cases need only the parent to exist before prepare runs.
        fs::path p = absent ? dir_ / c.name / "x" / "y" / "profile" : dir_ / c.name / "a" / "profile";
        fs::create_directories(absent ? dir_ / c.name : p.parent_path());
        // Sets the mode outright, whatever the umask, so the later check for 0755 shows that the
        // call left an existing parent alone.
        if (absent) chmod((dir_ / c.name).c_str(), 0755);
        c.prepare(p);
        auto r = ensure_private_dir(p, c.close_if_open);
        EXPECT_EQ(r.ok(), c.accepted) << c.name << ": " << (r ? "" : r.error());
        if (c.accepted) {
            EXPECT_EQ(mode_of(p), 0700u) << c.name;
        } else {
            EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.name << ": " << r.error();
        }
    }
    // Parents the call made are closed too; those that were there keep their mode.
    EXPECT_EQ(mode_of(dir_ / "absent, with absent parents" / "x"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "absent, with absent parents" / "x" / "y"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "absent, with absent parents"), 0755u);
    EXPECT_EQ(mode_of(dir_ / "a link to a closed folder of ours" / "a" / "real"), 0700u);
}

TEST_F(PrivatePaths, AFolderOfAnotherUserIsRefusedAndLeftAsItIs) {
    // Only root may give a folder away, so for other users the test is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::path p = dir_ / "profile";
    fs::create_directories(p);
    chmod(p.c_str(), 0700);
    ASSERT_EQ(chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The folder is already 0700 and closing is allowed, which leaves the owner as the only ground
    // for refusal.
    auto r = ensure_private_dir(p, true);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("belongs to another user"), std::string::npos) << r.error();
    struct stat st{};
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    // Even as root, the call must not take the folder over.
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
}

// write_new_private_file only creates: the first write gives a file of mode 0600, and any name
// already in use is refused. Reading the victim back shows that the link was not followed.
TEST_F(PrivatePaths, NewFilesAreTheUsersAloneAndNeverWrittenThroughALink) {
    fs::path file = dir_ / "icon.png";
    ASSERT_TRUE(write_new_private_file(file, "picture"));
    EXPECT_EQ(mode_of(file), 0600u);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "picture");

    // Whatever is already at the name stays untouched: a file, or a link to somebody's file.
    EXPECT_FALSE(write_new_private_file(file, "other"));
    fs::path victim = dir_ / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::path link = dir_ / "planted.png";
    fs::create_symlink(victim, link);
    EXPECT_FALSE(write_new_private_file(link, "overwritten"));
    std::ifstream again(victim);
    std::string kept((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");
}

TEST_F(PrivatePaths, WithoutHomeTheAccountsHomeIsUsedNeverTmp) {
    passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    {
        EnvVar home("HOME", nullptr);
        auto h = user_home();
        // An account's home may be missing, as in some containers; then user_home must report
        // failure and not choose another folder.
        if (fs::is_directory(me->pw_dir)) {
            ASSERT_TRUE(h);
            EXPECT_EQ(*h, fs::path(me->pw_dir));
        } else {
            EXPECT_FALSE(h);
        }
        EnvVar data("XDG_DATA_HOME", nullptr);
        auto base = xdg_base("XDG_DATA_HOME", ".local/share");
        // With the variable unset, the base is the default path below the home found above;
        // without a home there is nothing to compare.
        if (h) {
            EXPECT_EQ(*base, *h / ".local/share");
        }
    }
    {
        // A HOME that names no folder is not believed either.
        EnvVar home("HOME", (dir_ / "missing").c_str());
        auto h = user_home();
        // Either outcome is right, depending on whether the account's home exists; the missing
        // folder itself must never come back.
        EXPECT_TRUE(!h || *h == fs::path(me->pw_dir));
    }
    {
        // The base directory rules ignore a relative value.
        EnvVar home("HOME", dir_.c_str());
        EnvVar cache("XDG_CACHE_HOME", "relative/cache");
        EXPECT_EQ(xdg_base("XDG_CACHE_HOME", ".cache"), dir_ / ".cache");
    }
}

// With no XDG_RUNTIME_DIR and no XDG_CACHE_HOME, the folder is made below HOME's .cache, with
// "-runtime" added to the given name.
TEST_F(PrivatePaths, TheRuntimeFolderFallsBackToTheHomeNotTmp) {
    EnvVar home("HOME", dir_.c_str());
    EnvVar cache("XDG_CACHE_HOME", nullptr);
    EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
    auto r = private_runtime_dir("zelvon-test");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, dir_ / ".cache" / "zelvon-test-runtime");
    EXPECT_EQ(mode_of(*r), 0700u);

    // An open folder there (planted by whoever could) is refused, not used.
    chmod(r->c_str(), 0777);
    // The folder is still ours, but here an open mode is refused and not repaired, unlike
    // ensure_private_dir when closing is requested.
    EXPECT_FALSE(private_runtime_dir("zelvon-test"));
}

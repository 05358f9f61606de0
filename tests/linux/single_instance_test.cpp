// The single-instance socket's guards: a folder only the user can enter, a listener of the
// same user, and a bounded read of each client.
#include <gtest/gtest.h>
#include <pwd.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/linux/single_instance.hpp"

namespace fs = std::filesystem;
using namespace zelvon::linux_desktop;
using namespace std::chrono_literals;

namespace {

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        id_ = "zelvon-test-" + std::to_string(getpid());
        if (const char* rt = std::getenv("XDG_RUNTIME_DIR")) saved_ = rt;
        if (const char* c = std::getenv("XDG_CACHE_HOME")) saved_cache_ = c;
        unsetenv("XDG_RUNTIME_DIR");
        // The user's cache folder stands in for the home's.
        cache_ = fs::temp_directory_path() / (id_ + "-cache");
        fs::remove_all(cache_);
        fs::create_directories(cache_);
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    }
    void TearDown() override {
        fs::remove_all(cache_);
        if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        if (saved_cache_) setenv("XDG_CACHE_HOME", saved_cache_->c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
    }
    std::string fallback() const { return (cache_ / (id_ + "-runtime")).string(); }
    std::string id_;
    fs::path cache_;
    std::optional<std::string> saved_, saved_cache_;
};

int listen_at(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return -1;
    return fd;
}

}  // namespace

TEST_F(SingleInstance, TheSocketLivesInAFolderOnlyTheUserCanEnter) {
    auto path = instance_socket_path(id_);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fallback() + "/" + id_ + ".instance");
    struct stat st{};
    ASSERT_EQ(lstat(fallback().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others may enter, or a link that somebody put at the name, is not used.
    chmod(fallback().c_str(), 0755);
    EXPECT_FALSE(instance_socket_path(id_));
    fs::remove_all(fallback());
    fs::create_directories("/tmp/" + id_ + "-elsewhere");
    fs::create_directory_symlink("/tmp/" + id_ + "-elsewhere", fallback());
    EXPECT_FALSE(instance_socket_path(id_));
    fs::remove(fallback());
    fs::remove_all("/tmp/" + id_ + "-elsewhere");

    // A runtime folder that is not the user's alone is passed over for the folder of our own.
    fs::path rt = fs::temp_directory_path() / (id_ + "-session");
    fs::create_directories(rt);
    chmod(rt.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
    EXPECT_EQ(instance_socket_path(id_), (rt / (id_ + ".instance")).string());
    chmod(rt.c_str(), 0777);
    EXPECT_EQ(instance_socket_path(id_), fallback() + "/" + id_ + ".instance");
    fs::remove_all(rt);
}

// A listener of another user takes nothing from a later launch.
TEST_F(SingleInstance, NothingIsHandedToAListenerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::create_directories(fallback());
    chmod(fallback().c_str(), 0777);
    const std::string path = fallback() + "/" + id_ + ".instance";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        // The listening socket's credentials are those of whoever called listen().
        int fd = listen_at(path);
        chmod(path.c_str(), 0777);
        if (fd < 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 || listen(fd, 4) != 0) _exit(1);
        (void)!write(ready[1], "r", 1);
        for (;;) {
            int c = accept(fd, nullptr, nullptr);
            char buf[256];
            ssize_t n = read(c, buf, sizeof buf);
            // It would acknowledge whatever it got.
            if (n > 0) (void)!write(c, "1", 1);
            close(c);
        }
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    EXPECT_FALSE(hand_over(path, R"({"argv":["zelvon","--secret"],"cwd":"/home"})"));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(SingleInstance, AListenerOfThisUserTakesTheMessage) {
    fs::create_directories(fallback());
    const std::string path = fallback() + "/" + id_ + ".instance";
    int fd = listen_at(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(listen(fd, 4), 0);
    std::string got;
    std::thread server([&] {
        int c = accept(fd, nullptr, nullptr);
        if (auto m = read_client(c, 1024, 5s)) got = *m, (void)!write(c, "1", 1);
        close(c);
    });
    EXPECT_TRUE(hand_over(path, "hello"));
    server.join();
    close(fd);
    EXPECT_EQ(got, "hello");
}

// The lock holds against any other process while its holder lives, whatever state the holder is
// in, and is free once the holder has ended, even without a clean-up.
TEST_F(SingleInstance, TheLockIsHeldWhileItsHolderLivesAndFreedWhenItEnds) {
    fs::create_directories(fallback());
    const std::string lock = fallback() + "/" + id_ + ".instance.lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = take_instance_lock(lock);
        (void)!write(ready[1], fd >= 0 ? "y" : "n", 1);
        for (;;) pause();
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y');
    EXPECT_EQ(take_instance_lock(lock), -1);
    kill(holder, SIGSTOP);  // a hung holder still holds it
    EXPECT_EQ(take_instance_lock(lock), -1);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    int mine = take_instance_lock(lock);
    EXPECT_GE(mine, 0);
    EXPECT_TRUE(fcntl(mine, F_GETFD) & FD_CLOEXEC);  // a restarted copy must not find it held
    close(mine);
    EXPECT_EQ(take_instance_lock(fallback() + "/missing-dir/x.lock"), -2);
}

// A stopped copy's socket takes the connection and the message but never answers: that is
// told apart from a socket nobody listens at.
TEST_F(SingleInstance, AStoppedListenerIsToldApartFromNone) {
    fs::create_directories(fallback());
    const std::string path = fallback() + "/" + id_ + ".instance";
    EXPECT_EQ(offer(path, "hello", 200ms), Handover::NoListener);
    int fd = listen_at(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(listen(fd, 4), 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(offer(path, "hello", 300ms), Handover::NoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    close(fd);
    fs::remove(path);
    EXPECT_EQ(offer(path, "hello", 200ms), Handover::NoListener);
}

TEST(SingleInstanceRead, AClientIsReadWithinItsSizeAndTime) {
    struct Case {
        std::string sent;
        bool close_after;
        std::size_t limit;
        bool taken;
    };
    for (const Case& c : std::vector<Case>{{"{\"argv\":[]}", true, 1024, true},
                                           {std::string(2048, 'x'), true, 1024, false},
                                           {"never ends", false, 1024, false},
                                           {"", false, 1024, false}}) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        (void)!write(sv[0], c.sent.data(), c.sent.size());
        if (c.close_after) shutdown(sv[0], SHUT_WR);
        auto start = std::chrono::steady_clock::now();
        auto got = read_client(sv[1], c.limit, 300ms);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(got.has_value(), c.taken) << c.sent.substr(0, 20);
        if (c.taken) {
            EXPECT_EQ(*got, c.sent);
        }
        // A silent client is given up on at its budget, not held on to (generous for a loaded machine).
        EXPECT_LT(took, 20s);
        close(sv[0]);
        close(sv[1]);
    }
}

/*
 * Runs platform::http_get against a loopback server that takes one connection on its own thread,
 * and checks what reaches the caller: the status, the callbacks, and the errors for a missed
 * deadline or an absent server. Each server is built before its request, so the port is bound and
 * listening by the time url() is used. The request then runs on the test's thread while the server
 * thread reads the request head and answers. The destructor raises a stop flag, wakes the thread
 * and joins it, so a slow answer cannot outlive its test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "zelvon/platform/http.hpp"

namespace zelvon {
namespace {

// Answers one connection on a loopback port: with the given raw response, or by what
// `answer` writes to the connection.
class OneShotServer {
public:
    // Delegates to the callback form; the stop flag goes unused because the whole response leaves
    // in one write.
    explicit OneShotServer(std::string response)
        : OneShotServer([response = std::move(response)](int c, const std::atomic<bool>&) {
              (void)!write(c, response.data(), response.size());
          }) {}
    explicit OneShotServer(std::function<void(int, const std::atomic<bool>& stop)> answer) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays zero, so bind takes a free port and getsockname reads back which one.
        // Fixed ports could collide with other programs or parallel runs.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Listening starts before the thread does: a client that connects before accept() is
        // reached waits in the backlog and is not refused.
        listen(fd_, 1);
        thread_ = std::thread([this, answer = std::move(answer)] {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            std::string request;
            // The head may arrive in several reads, so they are gathered until the blank line that
            // ends it. A closed or failed connection ends the wait too.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            answer(c, stop_);
            close(c);
        });
    }
    ~OneShotServer() {
        // The order matters: the flag makes a trickling answer return at its next byte, and
        // shutdown wakes a thread still blocked in accept(), which close alone would not do.
        // Without either, join() could hang.
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(LinuxHttp, DeliversTheBodyWithItsLength) {
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world");
    std::optional<std::uint64_t> length;
    bool started = false;
    std::string body;
    auto status = platform::http_get(server.url("/desktop/latest.json"),
                                     {[&](std::optional<std::uint64_t> l) { started = true, length = l; },
                                      [&](std::string_view chunk) { return body.append(chunk), true; }});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 200);
    EXPECT_TRUE(started);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(body, "hello world");
}

TEST(LinuxHttp, AnswersAnErrorStatusWithoutABody) {
    OneShotServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
    bool called = false;
    // Both callbacks set the same flag, so either the length or the four bytes of "nope" reaching
    // the caller fails the test.
    auto status = platform::http_get(server.url("/x"), {[&](auto) { called = true; }, [&](auto) { return called = true; }});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 404);
    EXPECT_FALSE(called);
}

// The caller checks each hop's address itself, so a redirect is reported, never followed.
TEST(LinuxHttp, ReportsARedirectWithoutFollowingIt) {
    // An absolute and a relative target, both expected back exactly as sent, not resolved.
    // Following either would fail: .invalid names never resolve, and the server answers only one
    // connection.
    for (const char* location : {"http://updates.invalid/desktop/latest.json", "/desktop/other.json"}) {
        OneShotServer server(std::string("HTTP/1.1 302 Found\r\nLocation: ") + location +
                             "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
        std::string reported, body;
        auto status = platform::http_get(server.url("/desktop/latest.json"),
                                         {nullptr, [&](std::string_view c) { return body.append(c), true; },
                                          [&](std::string_view l) { reported = l; }});
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(*status, 302);
        EXPECT_EQ(reported, location);
        EXPECT_EQ(body, "");
    }
}

// Writes `text` a byte at a time, `gap` apart, until it is all sent, the client has gone or the
// server stops.
std::function<void(int, const std::atomic<bool>&)> trickle(std::string text, std::chrono::milliseconds gap) {
    return [text = std::move(text), gap](int c, const std::atomic<bool>& stop) {
        for (char ch : text) {
            // MSG_NOSIGNAL turns a vanished client into a failed send; a plain write would raise
            // SIGPIPE and end the test process.
            if (stop || send(c, &ch, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(gap);
        }
    };
}

// libsoup's timeout is per read: a byte now and then keeps a request alive for good. The
// whole request ends by its deadline instead, whether the head or the body trickles.
TEST(LinuxHttp, EndsARequestThatTricklesByItsDeadline) {
    using std::chrono::milliseconds;
    using Answer = std::function<void(int, const std::atomic<bool>&)>;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n";
    // At 100 ms a byte the head of about 530 bytes needs some 53 seconds and the body close to
    // three hours, so neither can finish before the 1.5 second deadline below.
    const std::pair<const char*, Answer> cases[] = {
        {"the head", trickle("HTTP/1.1 200 OK\r\nX-Slow: " + std::string(500, 'x') + "\r\n\r\n", milliseconds(100))},
        {"the body",
         [&](int c, const std::atomic<bool>& stop) {
             (void)!write(c, head.data(), head.size());
             trickle(std::string(100000, 'x'), milliseconds(100))(c, stop);
         }},
    };
    for (const auto& [what, answer] : cases) {
        OneShotServer server(answer);
        platform::HttpReceiver receiver{nullptr, [](std::string_view) { return true; }};
        receiver.deadline = platform::now() + milliseconds(1500);
        auto status = platform::http_get(server.url("/desktop/latest.json"), receiver);
        ASSERT_FALSE(status) << what;
        EXPECT_NE(status.error().find(platform::kHttpPastDeadline), std::string::npos) << what << ": " << status.error();
    }
}

// Once the answer has begun, the body's own deadline holds: a large body may take longer than
// the head was allowed.
TEST(LinuxHttp, TheBodysDeadlineFollowsItsLength) {
    using std::chrono::milliseconds;
    OneShotServer server([](int c, const std::atomic<bool>& stop) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n";
        (void)!write(c, head.data(), head.size());
        // Six bytes 200 ms apart put the last one about a second in, past the 500 ms deadline set
        // below. The request succeeds only if body_deadline's answer replaces that deadline.
        trickle("sixbyt", milliseconds(200))(c, stop);
    });
    std::optional<std::uint64_t> asked;
    std::string body;
    platform::HttpReceiver receiver{nullptr, [&](std::string_view c) { return body.append(c), true; }};
    receiver.deadline = platform::now() + milliseconds(500);
    receiver.body_deadline = [&](std::optional<std::uint64_t> length) {
        asked = length;
        return std::optional<platform::Instant>(platform::now() + std::chrono::seconds(60));
    };
    auto status = platform::http_get(server.url("/package"), receiver);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(asked, 6u);
    EXPECT_EQ(body, "sixbyt");
}

TEST(LinuxHttp, FailsWhenNothingAnswers) {
    int port;
    {
        OneShotServer server("");
        port = std::stoi(server.url("").substr(17));
    }
    auto status = platform::http_get("http://127.0.0.1:" + std::to_string(port) + "/", {});
    EXPECT_FALSE(status);
    // Text that is no URL comes back as a failed result too, like a refused connection.
    EXPECT_FALSE(platform::http_get("not an address", {}));
}

}  // namespace
}  // namespace zelvon

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "zelvon/platform/http.hpp"

namespace zelvon {
namespace {

// Answers one connection on a loopback port with the given raw response.
class OneShotServer {
public:
    explicit OneShotServer(std::string response) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(fd_, 1);
        thread_ = std::thread([this, response = std::move(response)] {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            (void)!write(c, response.data(), response.size());
            close(c);
        });
    }
    ~OneShotServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int fd_ = -1;
    int port_ = 0;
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
    auto status = platform::http_get(server.url("/x"), {[&](auto) { called = true; }, [&](auto) { return called = true; }});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, 404);
    EXPECT_FALSE(called);
}

// The caller checks each hop's address itself, so a redirect is reported, never followed.
TEST(LinuxHttp, ReportsARedirectWithoutFollowingIt) {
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

TEST(LinuxHttp, FailsWhenNothingAnswers) {
    int port;
    {
        OneShotServer server("");
        port = std::stoi(server.url("").substr(17));
    }
    auto status = platform::http_get("http://127.0.0.1:" + std::to_string(port) + "/", {});
    EXPECT_FALSE(status);
    EXPECT_FALSE(platform::http_get("not an address", {}));
}

}  // namespace
}  // namespace zelvon

#pragma once
// Web addresses on the simulated desktop: a test says what each address answers.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace zelvon::sim {

struct HttpAnswer {
    int status = 200;
    std::string body;
    bool with_length = true;   // the answer states its length
    std::size_t chunk = 4096;  // the body arrives in pieces of this size
    std::string location{};    // the Location header of a 3xx answer
    // How long the answer's head and then each piece of the body take: the simulated clock
    // moves on by that much, and a request whose deadline it passes fails.
    std::chrono::milliseconds head_time{0};
    std::chrono::milliseconds chunk_time{0};
};

void serve_http(const std::string& url, HttpAnswer answer);
// Every address asked for, in order.
std::vector<std::string> http_requests();

}  // namespace zelvon::sim

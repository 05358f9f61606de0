/*
 * Plays back canned answers for http_get, with time passing on the simulated clock instead of a
 * network. serve_http stores an answer per address; http_get copies it, then charges the head and
 * each piece of the body against the deadline while calling the receiver.
 */
#include "platform/sim/sim_http.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/sim/sim.hpp"
#include "zelvon/platform/http.hpp"

namespace zelvon::sim {
namespace {

struct HttpModel {
    // Separate from sim::mutex(). reset() takes this one while holding that one, so code holding
    // this one must not call into sim functions that lock the other.
    std::mutex mutex;
    std::map<std::string, HttpAnswer> answers;
    std::vector<std::string> requests;
};

HttpModel& model() {
    static HttpModel m;
    return m;
}

const ResetHook reset_http([] {
    std::lock_guard<std::mutex> g(model().mutex);
    model().answers.clear();
    model().requests.clear();
});

}  // namespace

void serve_http(const std::string& url, HttpAnswer answer) {
    std::lock_guard<std::mutex> g(model().mutex);
    model().answers[url] = std::move(answer);
}

std::vector<std::string> http_requests() {
    std::lock_guard<std::mutex> g(model().mutex);
    return model().requests;
}

}  // namespace zelvon::sim

namespace zelvon::platform {

Result<int> http_get(const std::string& url, const HttpReceiver& receiver) {
    sim::record("http_get " + url);
    // A switched failure returns before the address is listed, so it shows in calls() but not in
    // http_requests().
    if (auto f = sim::failure("http_get")) return err(*f);
    sim::HttpAnswer answer;
    {
        auto& m = sim::model();
        std::lock_guard<std::mutex> g(m.mutex);
        m.requests.push_back(url);
        auto it = m.answers.find(url);
        if (it == m.answers.end()) return err("could not connect to " + url);
        answer = it->second;
    }
    std::optional<Instant> deadline = receiver.deadline;
    const auto take = [&](std::chrono::milliseconds time) {
        if (time.count() > 0) sim::advance(time);
        // Reaching the deadline exactly already counts as passing it.
        return !deadline || now() < *deadline;
    };
    const auto past_deadline = [&] { return err("the request to " + url + " " + std::string(kHttpPastDeadline)); };
    if (!take(answer.head_time)) return past_deadline();
    // The redirect is reported but not followed; the 3xx status is then returned without any body.
    if (answer.status >= 300 && answer.status <= 399 && receiver.redirected) receiver.redirected(answer.location);
    if (answer.status < 200 || answer.status > 299) return answer.status;
    const auto length = answer.with_length ? std::optional<std::uint64_t>(answer.body.size()) : std::nullopt;
    // From here the body's deadline replaces the one that covered the head.
    if (receiver.body_deadline) deadline = receiver.body_deadline(length);
    if (receiver.started) receiver.started(length);
    // A piece size of 0 becomes 1, or the loop would never advance. With 4096, a body of 10000
    // bytes arrives as 4096, 4096 and 1808, and chunk_time is charged three times.
    const std::size_t step = std::max<std::size_t>(answer.chunk, 1);
    for (std::size_t at = 0; at < answer.body.size(); at += step) {
        if (!take(answer.chunk_time)) return past_deadline();
        if (receiver.chunk && !receiver.chunk(std::string_view(answer.body).substr(at, step)))
            return err("the transfer was stopped");
    }
    return answer.status;
}

}  // namespace zelvon::platform

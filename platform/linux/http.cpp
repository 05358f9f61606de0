// Plain GETs for the updater through libsoup, which the web views already load. Each call
// has a session of its own on the calling (worker) thread.
#include <libsoup/soup.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "zelvon/platform/http.hpp"

namespace zelvon::platform {
namespace {

// Cancels the request when its deadline passes. libsoup's own timeout is per read, so a server
// that trickles its answer (a byte now and then, the head included) would otherwise hold the
// call as long as it likes.
class DeadlineWatch {
public:
    DeadlineWatch(GCancellable* cancellable, std::optional<Instant> at) : cancellable_(cancellable), at_(at) {
        thread_ = std::thread([this] { watch(); });
    }
    ~DeadlineWatch() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    void move_to(std::optional<Instant> at) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            at_ = at;
        }
        changed_.notify_all();
    }
    bool passed() {
        std::lock_guard<std::mutex> g(mutex_);
        return passed_;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> l(mutex_);
        while (!done_) {
            if (!at_) {
                changed_.wait(l);
            } else if (Clock::now() >= *at_) {
                passed_ = true;
                g_cancellable_cancel(cancellable_);
                return;
            } else {
                changed_.wait_until(l, *at_);
            }
        }
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Instant> at_;
    bool done_ = false;
    bool passed_ = false;
    std::thread thread_;
};

}  // namespace

Result<int> http_get(const std::string& url, const HttpReceiver& receiver) {
    std::unique_ptr<SoupSession, decltype(&g_object_unref)> session(
        soup_session_new_with_options("timeout", 60u, "idle-timeout", 60u, nullptr), g_object_unref);
    SoupMessage* raw = soup_message_new("GET", url.c_str());
    if (!raw) return err("not a web address: " + url);
    std::unique_ptr<SoupMessage, decltype(&g_object_unref)> msg(raw, g_object_unref);
    soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);
    std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(), g_object_unref);
    DeadlineWatch watch(cancellable.get(), receiver.deadline);
    const auto past_deadline = [&] { return err("the request to " + url + " " + std::string(kHttpPastDeadline)); };
    GError* error = nullptr;
    GInputStream* in = soup_session_send(session.get(), msg.get(), cancellable.get(), &error);
    if (!in) {
        std::string text = error ? error->message : "no answer";
        if (error) g_error_free(error);
        if (watch.passed()) return past_deadline();
        return err("could not reach " + url + ": " + text);
    }
    std::unique_ptr<GInputStream, decltype(&g_object_unref)> stream(in, g_object_unref);
    int status = static_cast<int>(soup_message_get_status(msg.get()));
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
    if (status >= 300 && status <= 399 && receiver.redirected) {
        const char* location = soup_message_headers_get_one(headers, "Location");
        receiver.redirected(location ? location : "");
    }
    if (status < 200 || status > 299) return status;
    goffset length = soup_message_headers_get_content_length(headers);
    const std::optional<std::uint64_t> known =
        length > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
    if (receiver.body_deadline) watch.move_to(receiver.body_deadline(known));
    if (receiver.started) receiver.started(known);
    char buffer[64 * 1024];
    for (;;) {
        gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, cancellable.get(), &error);
        if (n < 0) {
            std::string text = error ? error->message : "read failed";
            if (error) g_error_free(error);
            if (watch.passed()) return past_deadline();
            return err("the transfer from " + url + " failed: " + text);
        }
        if (n == 0) break;
        if (receiver.chunk && !receiver.chunk(std::string_view(buffer, static_cast<std::size_t>(n))))
            return err("the transfer was stopped");
    }
    // The last piece may have come in just as the deadline passed: it came in time.
    return status;
}

}  // namespace zelvon::platform

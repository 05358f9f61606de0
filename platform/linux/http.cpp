// Plain GETs for the updater through libsoup, which the web views already load. Each call
// has a session of its own on the calling (worker) thread.
#include <libsoup/soup.h>

#include <memory>

#include "zelvon/platform/http.hpp"

namespace zelvon::platform {

Result<int> http_get(const std::string& url, const HttpReceiver& receiver) {
    std::unique_ptr<SoupSession, decltype(&g_object_unref)> session(
        soup_session_new_with_options("timeout", 60u, "idle-timeout", 60u, nullptr), g_object_unref);
    SoupMessage* raw = soup_message_new("GET", url.c_str());
    if (!raw) return err("not a web address: " + url);
    std::unique_ptr<SoupMessage, decltype(&g_object_unref)> msg(raw, g_object_unref);
    soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);
    GError* error = nullptr;
    GInputStream* in = soup_session_send(session.get(), msg.get(), nullptr, &error);
    if (!in) {
        std::string text = error ? error->message : "no answer";
        if (error) g_error_free(error);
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
    if (receiver.started)
        receiver.started(length > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
    char buffer[64 * 1024];
    for (;;) {
        gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &error);
        if (n < 0) {
            std::string text = error ? error->message : "read failed";
            if (error) g_error_free(error);
            return err("the transfer from " + url + " failed: " + text);
        }
        if (n == 0) break;
        if (receiver.chunk && !receiver.chunk(std::string_view(buffer, static_cast<std::size_t>(n))))
            return err("the transfer was stopped");
    }
    return status;
}

}  // namespace zelvon::platform

// Web addresses through GLib's URI parser (also built into the simulated desktop).
#include <glib.h>

#include <memory>

#include "zelvon/platform/uri.hpp"

namespace zelvon::platform {
namespace {

using UriPtr = std::unique_ptr<GUri, decltype(&g_uri_unref)>;

std::string text_of(const char* s) { return s ? s : ""; }

// Takes over the error: its message is copied out before it is freed, so the caller must not use
// the pointer again. The fallback stands in only when GLib set no error.
std::string error_text(GError* error, const std::string& fallback) {
    std::string text = error ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

}  // namespace

Result<UriParts> parse_uri(const std::string& text) {
    GError* error = nullptr;
    // Strict parsing: no spaces, no stray characters, percent-encoding checked.
    UriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error), g_uri_unref);
    if (!uri) return err("not a web address: " + error_text(error, text));
    UriParts parts;
    parts.scheme = text_of(g_uri_get_scheme(uri.get()));
    parts.userinfo = text_of(g_uri_get_userinfo(uri.get()));
    // Host names compare without case, so "Example.COM" becomes "example.com". An address without
    // a host, such as "mailto:x", gives an empty string here, not null.
    std::unique_ptr<char, decltype(&g_free)> host(g_ascii_strdown(text_of(g_uri_get_host(uri.get())).c_str(), -1),
                                                  g_free);
    parts.host = host.get();
    // This is -1 when the address names no port; the scheme's default is not filled in.
    parts.port = g_uri_get_port(uri.get());
    parts.path = text_of(g_uri_get_path(uri.get()));
    return parts;
}

Result<std::string> resolve_uri(const std::string& base, const std::string& reference) {
    GError* error = nullptr;
    std::unique_ptr<char, decltype(&g_free)> out(
        g_uri_resolve_relative(base.c_str(), reference.c_str(), G_URI_FLAGS_NONE, &error), g_free);
    if (!out) return err("not a web address: " + error_text(error, reference));
    return std::string(out.get());
}

}  // namespace zelvon::platform

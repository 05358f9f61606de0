// Web addresses by the generic syntax (RFC 3986), strictly: a character outside the
// grammar, a broken percent-escape or a malformed authority fails the whole address, so
// nothing is decided on a text a client would read differently.
#include "zelvon/platform/uri.hpp"

#include <optional>
#include <string_view>

namespace zelvon::platform {
namespace {

struct Reference {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool unreserved(char c) { return alpha(c) || digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is one of `extra`, unreserved, a sub-delimiter or part of a %HH escape.
bool valid_part(std::string_view s, std::string_view extra) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // Two characters must follow the percent sign: "%41" passes with 2 < 3, while "%4"
            // fails with 2 >= 2.
            if (i + 2 >= s.size()) return false;
            if (!hex(s[i + 1]) || !hex(s[i + 2])) return false;
            i += 2;
        } else if (!unreserved(c) && !sub_delim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Expects a hex digit. Setting bit 0x20 lowercases a letter, so 'F' becomes 'f' and gives 102 - 97
// + 10 = 15.
int hex_value(char c) { return digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Meant for text that valid_part has passed. "%2F" gives 2 * 16 + 15 = 47, a slash. It makes a
// single pass, so "%2541" becomes "%41" and is not decoded again.
std::string decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

Result<Reference> split(std::string_view text) {
    Reference r;
    std::string_view rest = text;
    // A scheme is letters first, up to a colon that comes before any "/", "?" or "#".
    if (std::size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0 && alpha(rest[0]) &&
                                            rest.substr(0, colon).find_first_of("/?#") == std::string_view::npos) {
        for (char c : rest.substr(0, colon))
            if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return err("not a web address: " + std::string(text));
        r.scheme = lower(std::string(rest.substr(0, colon)));
        rest.remove_prefix(colon + 1);
    }
    // The fragment is cut off before the query, because a fragment may itself hold a question
    // mark: "a#b?c" has the fragment "b?c" and no query.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        r.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
        r.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    // By now the query and fragment are gone, so the authority ends at the next slash or at the
    // end of the text. "//h/p" gives "h" and "/p"; "//h" gives "h" and an empty path.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        r.authority = std::string(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    r.path = std::string(rest);
    // The authority is not checked here, since its grammar depends on its pieces; that is the work
    // of read_authority.
    const bool ok = valid_part(r.path, ":@/") && (!r.query || valid_part(*r.query, ":@/?")) &&
                    (!r.fragment || valid_part(*r.fragment, ":@/?"));
    if (!ok) return err("not a web address: " + std::string(text));
    return r;
}

// Splits the authority into user info, host and port, filling parts as it goes. After an error
// parts may be half filled, so the callers drop it.
Result<void> read_authority(const std::string& authority, UriParts& parts, const std::string& text) {
    auto bad = [&] { return err("not a web address: " + text); };
    std::string_view a = authority;
    // The last "@" ends the user info, which may not hold another one itself: "a@b@h" fails on
    // "a@b".
    if (std::size_t at = a.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = a.substr(0, at);
        if (!valid_part(userinfo, ":")) return bad();
        parts.userinfo = decode(userinfo);
        a.remove_prefix(at + 1);
    }
    std::string_view host;
    // An IP literal stands in brackets because it holds colons: "[::1]:80" gives the host "::1",
    // without brackets, and leaves ":80". Only its characters and the presence of a colon are
    // checked, not the shape of the address.
    if (a.starts_with("[")) {
        const std::size_t close = a.find(']');
        if (close == std::string_view::npos) return bad();
        host = a.substr(1, close - 1);
        if (host.empty() || host.find(':') == std::string_view::npos) return bad();
        for (char c : host)
            if (!hex(c) && c != ':' && c != '.') return bad();
        a.remove_prefix(close + 1);
        if (!a.empty() && a[0] != ':') return bad();
    } else {
        // The first colon ends the host. A second one, as in "h:1:2", stays in the port text and
        // fails there as a non-digit.
        const std::size_t colon = a.find(':');
        host = a.substr(0, colon);
        // No escapes in a host name: the name a client resolves is the one checked.
        for (char c : host)
            if (!unreserved(c) && !sub_delim(c)) return bad();
        a = colon == std::string_view::npos ? std::string_view() : a.substr(colon);
    }
    parts.host = lower(std::string(host));
    if (a.starts_with(":")) {
        a.remove_prefix(1);
        // Five digits reach at most 99999, so the sum below cannot overflow before it is held
        // against 65535.
        if (a.size() > 5) return bad();
        // A colon with no digits after it, as in "h:", gives the port -1.
        int port = a.empty() ? -1 : 0;
        for (char c : a) {
            if (!digit(c)) return bad();
            port = port * 10 + (c - '0');
        }
        if (port > 65535) return bad();
        parts.port = port;
    }
    return {};
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view in) {
    std::string out;
    // Each turn shortens the input from the front and moves plain segments to the output. For
    // "/a/b/../c" the output grows to "/a/b", ".." takes it back to "/a", and "/c" makes it
    // "/a/c".
    while (!in.empty()) {
        if (in.starts_with("../")) in.remove_prefix(3);
        else if (in.starts_with("./")) in.remove_prefix(2);
        else if (in.starts_with("/./")) in.remove_prefix(2);
        else if (in == "/.") in = "/";
        else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Drops the last segment together with its slash. On an empty output nothing happens,
            // so ".." cannot climb above the root: "/../x" gives "/x".
            const std::size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 so that a leading slash stays with its segment: "/a/b" moves
            // "/a" and leaves "/b".
            const std::size_t next = in.find('/', 1);
            out += in.substr(0, next);
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

// Puts back a delimiter for each part that is present, even an empty one, so a bare "?" survives.
std::string compose(const Reference& r) {
    std::string out;
    if (r.scheme) out += *r.scheme + ":";
    if (r.authority) out += "//" + *r.authority;
    out += r.path;
    if (r.query) out += "?" + *r.query;
    if (r.fragment) out += "#" + *r.fragment;
    return out;
}

}  // namespace

// Accepts only an address with a scheme. The query and fragment are checked by split but not
// handed back.
Result<UriParts> parse_uri(const std::string& text) {
    auto r = split(text);
    if (!r) return err(r.error());
    if (!r->scheme) return err("not a web address: " + text);
    UriParts parts;
    parts.scheme = *r->scheme;
    if (r->authority)
        if (auto a = read_authority(*r->authority, parts, text); !a) return err(a.error());
    // Decoded only after the split, so an escaped "?" or "#" in the path cannot shift where the
    // parts begin.
    parts.path = decode(r->path);
    return parts;
}

Result<std::string> resolve_uri(const std::string& base, const std::string& reference) {
    auto b = split(base);
    if (!b || !b->scheme) return err("not a web address: " + base);
    auto ref = split(reference);
    if (!ref) return err(ref.error());
    // Filled only to have the reference's authority checked; its values are not used.
    UriParts check;
    if (ref->authority)
        if (auto a = read_authority(*ref->authority, check, reference); !a) return err(a.error());
    // RFC 3986 section 5.2.2.
    Reference t;
    // A reference with its own scheme stands alone and takes nothing from the base.
    if (ref->scheme) {
        t = *ref;
        t.path = remove_dot_segments(ref->path);
    } else {
        if (ref->authority) {
            t.authority = ref->authority;
            t.path = remove_dot_segments(ref->path);
            t.query = ref->query;
        } else {
            if (ref->path.empty()) {
                t.path = b->path;
                t.query = ref->query ? ref->query : b->query;
            } else {
                if (ref->path.starts_with("/")) {
                    t.path = remove_dot_segments(ref->path);
                } else if (b->authority && b->path.empty()) {
                    t.path = remove_dot_segments("/" + ref->path);
                } else {
                    // The reference replaces what follows the base's last slash: "/a/b" with
                    // "../c" merges to "/a/../c", which becomes "/c".
                    const std::size_t last = b->path.rfind('/');
                    const std::string merged =
                        (last == std::string::npos ? std::string() : b->path.substr(0, last + 1)) + ref->path;
                    t.path = remove_dot_segments(merged);
                }
                t.query = ref->query;
            }
            t.authority = b->authority;
        }
        t.scheme = b->scheme;
    }
    // The fragment comes from the reference alone; the base's is dropped.
    t.fragment = ref->fragment;
    return compose(t);
}

}  // namespace zelvon::platform

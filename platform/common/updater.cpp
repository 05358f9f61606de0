/*
 * Finds, downloads, verifies and installs a newer release of the running program on request from a
 * page. A check asks the configured endpoints in turn and keeps a newer release in g_pending under
 * a number the page gets back; later calls name that number. A download streams into a temporary
 * file while hashing it, and the package is kept or installed only once its signature has been
 * verified. Network and file work runs through spawn_blocking without holding g_mutex, which
 * guards the table and its counter. An install needs a package from an earlier download, or
 * fetches one itself as download_and_install.
 */
#include "zelvon/platform/updater.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/common/updater_backend.hpp"
#include "zelvon/platform/http.hpp"
#include "zelvon/platform/page_calls.hpp"
#include "zelvon/platform/system.hpp"
#include "zelvon/platform/text.hpp"
#include "zelvon/platform/uri.hpp"

namespace zelvon::platform::updater {
namespace {

using nlohmann::json;

constexpr std::size_t kFeedLimit = 1u << 20;         // a release description is small
constexpr std::uint64_t kPackageLimit = 1ull << 30;  // and a package is not a disk image

// Whole-request deadlines. A check (every endpoint and redirect included) ends within half a
// minute. A download gets a minute for the answer to begin and then time in proportion to the
// package's size, at a rate any connection that can update keeps up with; without a stated size
// it gets half an hour.
constexpr std::chrono::seconds kCheckTime{30};
constexpr std::chrono::seconds kDownloadGrace{60};
constexpr std::uint64_t kDownloadMinBytesPerSecond = 32 * 1024;
constexpr std::chrono::minutes kDownloadUnsizedTime{30};

// Strict Base64: padding only at the end, no stray characters. Line breaks are not part of
// the encoded texts the updater reads. The platform's library decodes what passes.
std::optional<std::string> base64_decode(std::string_view text) {
    // The size cap also keeps the length within the int that the POSIX decoder passes to OpenSSL.
    if (text.size() % 4 != 0 || text.size() > (1u << 20)) return std::nullopt;
    if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
        std::string_view::npos)
        return std::nullopt;
    // Counts at most two '=' from the end. "QQ==" gives 2, so its four characters stand for one
    // byte.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // The first '=' must belong to the counted padding: in "Q===" it sits at 1, before 4 - 2, and
    // the text is refused. Without any '=' find returns npos, which is never smaller.
    if (text.find('=') < text.size() - padding) return std::nullopt;
    return base64_decode_checked(text, padding);
}

// Splits at line feeds and drops a carriage return before them. Blank lines inside the text stay,
// so line positions hold, while those at the end go; an empty text gives an empty list, which
// callers test before they use back().
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

struct Parsed {
    int major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
};

std::optional<int> number(std::string_view s) {
    // Nine digits at most keep the value within a 32-bit int, and a leading zero is refused unless
    // the number is just "0".
    if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<Parsed> parse_version(std::string_view v) {
    if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
    // Build metadata is cut before the search for '-', since it may hold a dash itself:
    // "1.0.0+a-b" is a plain 1.0.0 and not a pre-release.
    if (auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);
    std::string_view core = v, pre;
    if (auto dash = v.find('-'); dash != std::string_view::npos) {
        core = v.substr(0, dash);
        pre = v.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
    }
    Parsed p;
    int* parts[] = {&p.major, &p.minor, &p.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(core.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        core = dot == std::string_view::npos ? std::string_view{} : core.substr(dot + 1);
    }
    while (!pre.empty()) {
        auto dot = pre.find('.');
        std::string id(pre.substr(0, dot));
        if (id.empty()) return std::nullopt;
        p.pre.push_back(std::move(id));
        pre = dot == std::string_view::npos ? std::string_view{} : pre.substr(dot + 1);
    }
    return p;
}

// Orders one pre-release identifier against another. Two numbers compare by value, so 2 comes
// before 11, where a text comparison would put "11" first.
int compare_identifiers(const std::string& a, const std::string& b) {
    auto na = number(a), nb = number(b);
    if (na && nb) return *na < *nb ? -1 : *na > *nb;
    if (na) return -1;  // numeric identifiers rank below alphanumeric ones
    if (nb) return 1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0;
}

using SignedMessage = std::function<Result<std::string>(bool prehashed)>;

// The signed message is the package itself or (pre-hashed form) its BLAKE2b-512 digest.
Result<void> verify_message(std::string_view pubkey_b64, std::string_view signature_b64, const SignedMessage& message) {
    // The key arrives as Base64 around a small text file, whose last line is Base64 again. The
    // signature is wrapped the same way, hence two rounds of decoding for each.
    auto key_file = base64_decode(pubkey_b64);
    if (!key_file) return err("the public key is not base64");
    auto key_lines = lines_of(*key_file);
    if (key_lines.empty()) return err("the public key is empty");
    auto key = base64_decode(key_lines.back());
    // The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and the 32-byte key itself.
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) return err("the public key is malformed");

    auto sig_file = base64_decode(signature_b64);
    if (!sig_file) return err("the signature is not base64");
    auto lines = lines_of(*sig_file);
    if (lines.size() < 4) return err("the signature is incomplete");
    auto sig = base64_decode(lines[1]);
    // The 74 bytes are the same mark and key id followed by a 64-byte signature.
    if (!sig || sig->size() != 74) return err("the signature is malformed");
    const std::string algorithm = sig->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return err("the signature's algorithm is unknown");
    // Comparing the ids first gives a clearer error than a failed verification, and it comes
    // before the message is fetched.
    if (sig->compare(2, 8, *key, 2, 8) != 0) return err("the signature was made with another key");
    const std::string public_key = key->substr(10, 32);
    const std::string signature = sig->substr(10, 64);

    // Asked for only after the cheap checks, because the "Ed" form may read the whole package into
    // memory. "ED" asks for the digest instead.
    auto signed_data = message(algorithm == "ED");
    if (!signed_data) return err(signed_data.error());
    if (!ed25519_verify(public_key, signature, *signed_data)) return err("the package does not match its signature");

    constexpr std::string_view kTrusted = "trusted comment: ";
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    if (lines[2].rfind(kTrusted, 0) != 0) return err("the signature's trusted comment is missing");
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return err("the signature's comment signature is malformed");
    // The second signature covers the 64 raw signature bytes followed by the comment without its
    // prefix. That ties the comment to this signature, so one taken from another release does not
    // verify.
    if (!ed25519_verify(public_key, *global, signature + lines[2].substr(kTrusted.size())))
        return err("the signature's trusted comment was altered");
    return {};
}

// Pending updates by resource id, with the package once it is downloaded and verified.
struct Pending {
    Release release;
    std::shared_ptr<PackageFile> package;
};
// Guards both g_pending and g_next_rid. Downloads and installs work on a copy of the entry, so the
// lock is not held while they run.
std::mutex g_mutex;
std::map<std::uint64_t, Pending> g_pending;
// Counts up and is not reused when an entry is closed, so a page holding an old number gets an
// error rather than a different release.
std::uint64_t g_next_rid = 1;

// What the page receives for a found update. Date and body are present as null when the feed gave
// none.
json handle_json(std::uint64_t rid, const Release& r) {
    return {{"rid", rid},
            {"version", r.version},
            {"currentVersion", r.current_version},
            {"date", r.date ? json(*r.date) : json(nullptr)},
            {"body", r.body ? json(*r.body) : json(nullptr)},
            {"rawJson", r.raw}};
}

// The first request plus five hops makes six requests; a redirect in answer to the sixth is an
// error.
constexpr int kRedirectLimit = 5;

// A GET whose every address passes the address rule before it is asked: http_get follows no
// redirect, so a hop to plain http elsewhere is refused rather than read.
Result<int> checked_get(std::string url, const std::string& what, HttpReceiver receiver) {
    for (int hop = 0;; ++hop) {
        if (!allowed_address(url)) return err("the update " + what + " address is not allowed: " + url);
        // Fresh on each hop, so an answer without a location cannot pick up the previous one. The
        // callback is set again each time because it refers to this variable.
        std::optional<std::string> location;
        receiver.redirected = [&](std::string_view l) { location = std::string(l); };
        auto status = http_get(url, receiver);
        // A 3xx status without a location is handed back as it is, and the callers then refuse it
        // for being outside 200 to 299.
        if (!status || *status < 300 || *status > 399 || !location || location->empty()) return status;
        if (hop == kRedirectLimit) return err("the update " + what + " was redirected too often");
        // A relative location is resolved against the address just asked, not the first one, and
        // the result goes through the address rule at the top of the loop.
        auto next = resolve_uri(url, *location);
        if (!next) return err("the update " + what + " was redirected to an unusable address: " + next.error());
        url = std::move(*next);
    }
}

Result<std::string> fetch_feed(const std::string& url, Instant deadline) {
    std::string body;
    bool too_big = false;
    HttpReceiver receiver{nullptr, [&](std::string_view chunk) {
                              // Sets the flag and returns false in one expression. The test comes
                              // before the append, so body never grows past the limit.
                              if (body.size() + chunk.size() > kFeedLimit) return !(too_big = true);
                              body.append(chunk);
                              return true;
                          }};
    receiver.deadline = deadline;
    auto status = checked_get(url, "feed", std::move(receiver));
    // Tested before the status, so the reader learns the real cause whatever the stopped request
    // reported.
    if (too_big) return err("the release description is too large");
    if (!status) return err(status.error());
    if (*status < 200 || *status > 299) return err("the update feed answered status " + std::to_string(*status));
    return body;
}

Result<std::optional<Release>> check(const json& settings, const std::string& current_version) {
    if (!settings.is_object() || !settings.contains("endpoints") || !settings["endpoints"].is_array() ||
        settings["endpoints"].empty())
        return err("the updater has no endpoint");
    std::string failures;
    // One instant for all endpoints: a slow first one leaves less time for those after it.
    const Instant deadline = now() + kCheckTime;
    for (const auto& endpoint : settings["endpoints"]) {
        if (!endpoint.is_string()) continue;
        auto feed = fetch_feed(endpoint.get<std::string>(), deadline);
        if (feed) {
            auto release = read_release(*feed, current_version);
            // True as well when the feed was readable but offers nothing newer. That is an answer
            // too and ends the search; only failures move on to the next endpoint.
            if (release) return release;
            failures += (failures.empty() ? "" : "; ") + release.error();
        } else {
            failures += (failures.empty() ? "" : "; ") + feed.error();
        }
    }
    // Failures stay empty when every entry was skipped for not being a string, which counts as
    // having no endpoint.
    return err(failures.empty() ? std::string("the updater has no endpoint") : failures);
}

using Emit = std::function<void(std::string, std::string)>;

// Streams the package into a temporary file beside the program, hashing it on the way.
struct Downloaded {
    // Sole owner until it is handed on, so an early return anywhere in the download also removes
    // the temporary file.
    std::shared_ptr<PackageFile> file;
    std::string blake2b;
};

Result<Downloaded> download(const Release& r, const std::string& program_path, const std::string& progress_event,
                            const Emit& emit) {
    // Checked here too, although checked_get repeats it, so that a refused address does not even
    // create a temporary file.
    if (!allowed_address(r.url)) return err("the update package address is not allowed: " + r.url);
    auto file = PackageFile::create(program_path);
    if (!file) return err(file.error());
    Blake2b512 digest;
    if (!digest.ok()) return err("the package could not be hashed");
    std::uint64_t received = 0;
    bool too_big = false;
    std::optional<std::string> write_error;
    // Progress is optional: without an event name or an emit function nothing is sent and the
    // download runs the same.
    auto send = [&](const json& payload) {
        if (!progress_event.empty() && emit) emit(progress_event, payload.dump());
    };
    HttpReceiver receiver{[&](std::optional<std::uint64_t> length) {
                              json data = json::object();
                              if (length) data["contentLength"] = *length;
                              send({{"event", "Started"}, {"data", data}});
                          },
                          [&](std::string_view chunk) {
                              // The limit is applied to the bytes that arrive, so it holds even
                              // when the stated length is missing or wrong.
                              if (received + chunk.size() > kPackageLimit) return !(too_big = true);
                              if (auto ok = (*file)->write(chunk); !ok) {
                                  // The callback can only answer true or false, so the reason is
                                  // kept here and returned after the request ends.
                                  write_error = ok.error();
                                  return false;
                              }
                              // Hashes just the chunks that reached the file, in the same order,
                              // so the digest stands for the file's contents.
                              digest.update(chunk);
                              received += chunk.size();
                              send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
                              return true;
                          }};
    const Instant start = now();
    receiver.deadline = start + kDownloadGrace;
    receiver.body_deadline = [start](std::optional<std::uint64_t> length) -> std::optional<Instant> {
        if (!length) return start + kDownloadGrace + kDownloadUnsizedTime;
        // Capping the stated length bounds the wait. For 64 MiB the sum is 67108864 / 32768 + 1 =
        // 2049 seconds, which with the grace ends 2109 seconds after the start.
        const std::uint64_t bytes = std::min(*length, kPackageLimit);
        return start + kDownloadGrace + std::chrono::seconds(bytes / kDownloadMinBytesPerSecond + 1);
    };
    auto status = checked_get(r.url, "package", std::move(receiver));
    if (too_big) return err("the update package is too large");
    if (write_error) return err(*write_error);
    if (!status) return err(status.error());
    if (*status < 200 || *status > 299) return err("the update package answered status " + std::to_string(*status));
    auto hash = digest.finish();
    if (!hash) return err("the package could not be hashed");
    return Downloaded{std::move(*file), std::move(*hash)};
}

Result<std::shared_ptr<PackageFile>> download_verified(const Release& r, const json& settings,
                                                       const std::string& progress_event, const Emit& emit) {
    auto exe = current_exe_path();
    if (!exe) return err("the program's own path is unknown: " + os_error_text(exe.error()));
    auto package = download(r, from_utf16(*exe), progress_event, emit);
    if (!package) return err(package.error());
    // A missing or non-string key becomes an empty text, which verify_message refuses, so no
    // package is accepted without a configured key.
    std::string pubkey = settings.is_object() && settings.contains("pubkey") && settings["pubkey"].is_string()
                             ? settings["pubkey"].get<std::string>()
                             : std::string{};
    auto ok = verify_message(pubkey, r.signature, [&](bool prehashed) -> Result<std::string> {
        // Uses the digest made during the download; only the other form has to read the file back.
        if (prehashed) return package->blake2b;
        return package->file->read_all();
    });
    // Returning here drops the last reference to the package, and the temporary file is deleted
    // with it.
    if (!ok) return err("the update's signature is not valid: " + ok.error());
    // Finished means ready to install: the page shows the install from here on.
    if (!progress_event.empty() && emit) emit(progress_event, json{{"event", "Finished"}}.dump());
    return std::move(package->file);
}

Result<void> install(const std::shared_ptr<PackageFile>& package) {
    auto exe = current_exe_path();
    if (!exe) return err("the program's own path is unknown: " + os_error_text(exe.error()));
    return package->install_over(from_utf16(*exe));
}

// Reads the update's number from the page's arguments. The JSON library calls both signed and
// unsigned values integers, so a signed one needs its own test: cast directly, -1 would become a
// huge number. Fractions are refused, even 3.0.
std::optional<std::uint64_t> rid_arg(const json& args) {
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer()) return std::nullopt;
    if (args["rid"].is_number_unsigned()) return args["rid"].get<std::uint64_t>();
    auto rid = args["rid"].get<std::int64_t>();
    if (rid < 0) return std::nullopt;
    return static_cast<std::uint64_t>(rid);
}

}  // namespace

// The key looked up under "platforms" in the feed, fixed when the program is built.
std::string_view target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

// Gives -1, 0 or 1 as a is older than, equal to or newer than b, or an error when either does not
// parse. For 1.2.0-beta.2 against 1.2.0-beta.11 the three numbers and "beta" tie, then 2 < 11
// gives -1.
Result<int> compare_versions(std::string_view a, std::string_view b) {
    auto pa = parse_version(a), pb = parse_version(b);
    if (!pa) return err("not a version: " + std::string(a));
    if (!pb) return err("not a version: " + std::string(b));
    for (auto [x, y] : {std::pair{pa->major, pb->major}, {pa->minor, pb->minor}, {pa->patch, pb->patch}})
        if (x != y) return x < y ? -1 : 1;
    // A version without a pre-release part ranks above one with it: 1.0.0 is newer than
    // 1.0.0-rc.1.
    if (pa->pre.empty() || pb->pre.empty()) return pa->pre.empty() == pb->pre.empty() ? 0 : pa->pre.empty() ? 1 : -1;
    for (std::size_t i = 0; i < pa->pre.size() && i < pb->pre.size(); ++i)
        if (int c = compare_identifiers(pa->pre[i], pb->pre[i])) return c;
    // When all shared identifiers tie, the longer list is newer: rc.1 comes before rc.1.1.
    return pa->pre.size() == pb->pre.size() ? 0 : pa->pre.size() < pb->pre.size() ? -1 : 1;
}

Result<std::optional<Release>> read_release(std::string_view feed_text, std::string_view current_version) {
    // Parses without exceptions; unreadable text gives a discarded value, which fails the object
    // test below.
    json feed = json::parse(feed_text, nullptr, false);
    if (!feed.is_object()) return err("the release description is not a JSON object");
    if (!feed.contains("version") || !feed["version"].is_string()) return err("the release description has no version");
    Release r;
    r.version = feed["version"].get<std::string>();
    if (!r.version.empty() && (r.version[0] == 'v' || r.version[0] == 'V')) r.version.erase(0, 1);
    r.current_version = std::string(current_version);
    auto newer = compare_versions(r.version, current_version);
    if (!newer) return err(newer.error());
    // Nothing newer is a success with an empty optional. It returns before the platforms are
    // examined, so a feed lacking this platform is no error for a program that is up to date.
    if (*newer <= 0) return std::optional<Release>{};
    // Notes and date are optional, and a value of the wrong type counts as absent.
    if (feed.contains("notes") && feed["notes"].is_string()) r.body = feed["notes"].get<std::string>();
    if (feed.contains("pub_date") && feed["pub_date"].is_string()) r.date = feed["pub_date"].get<std::string>();
    const std::string key(target());
    if (!feed.contains("platforms") || !feed["platforms"].is_object() || !feed["platforms"].contains(key) ||
        !feed["platforms"][key].is_object())
        return err("the release description has no package for " + key);
    const auto& entry = feed["platforms"][key];
    if (!entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
        !entry["signature"].is_string())
        return err("the release description's package for " + key + " lacks its address or signature");
    r.url = entry["url"].get<std::string>();
    r.signature = entry["signature"].get<std::string>();
    // Must come last: entry refers into feed, and the address and signature have to be copied out
    // before it is moved.
    r.raw = std::move(feed);
    return std::optional<Release>{std::move(r)};
}

// Runs the same checks on data already in memory, and computes the digest only if the signature's
// form asks for it.
Result<void> verify_signature(std::string_view pubkey_b64, std::string_view signature_b64, std::string_view data) {
    return verify_message(pubkey_b64, signature_b64, [&](bool prehashed) -> Result<std::string> {
        if (!prehashed) return std::string(data);
        auto digest = blake2b512(data);
        if (!digest) return err("the package could not be hashed");
        return *digest;
    });
}

bool allowed_address(std::string_view url) {
    auto parts = parse_uri(std::string(url));
    // User information has no place in an update address, and it is what makes one look local.
    if (!parts || parts->host.empty() || !parts->userinfo.empty()) return false;
    // Https may go to any host; plain http passes only for the three loopback names below.
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" &&
           (parts->host == "127.0.0.1" || parts->host == "localhost" || parts->host == "::1");
}

// Takes a package already in memory through the same temporary file and replacement as a download.
// It does not check a signature; that part belongs to the caller.
Result<void> install_package(std::string_view package, const std::string& program_path) {
    auto file = PackageFile::create(program_path);
    if (!file) return err(file.error());
    if (auto ok = (*file)->write(package); !ok) return ok;
    return (*file)->install_over(program_path);
}

void run_updater_call(const std::string& op, const json& args, const json& settings, const std::string& current_version,
                      std::function<void(std::string, std::string)> emit, const Responder& responder) {
    if (op == "close") {
        auto rid = rid_arg(args);
        if (!rid) return responder.reject("missing required number argument \"rid\"");
        std::lock_guard<std::mutex> g(g_mutex);
        // Erasing drops the table's hold on the package. A download or install already under way
        // has its own copy and carries on.
        if (!g_pending.erase(*rid)) return responder.reject("resource id " + std::to_string(*rid) + " is invalid");
        return responder.resolve(nullptr);
    }
    if (op == "check") {
        // Captures by value, because this function returns without waiting for the work.
        spawn_blocking([settings, current_version, responder] {
            auto found = check(settings, current_version);
            if (!found) return responder.reject(found.error());
            if (!*found) return responder.resolve(nullptr);
            // Locked only now, after the network work, and held while the reference into the map
            // is in use.
            std::lock_guard<std::mutex> g(g_mutex);
            std::uint64_t rid = g_next_rid++;
            auto& pending = g_pending[rid] = Pending{**found, nullptr};
            responder.resolve(handle_json(rid, pending.release));
        });
        return;
    }
    if (op != "download" && op != "install" && op != "download_and_install")
        return responder.reject("command updater|" + op + " not found");
    auto rid = rid_arg(args);
    if (!rid) return responder.reject("missing required number argument \"rid\"");
    std::string progress_event;
    // Indexing by name is fine here, since rid_arg has already established that args is an object.
    if (args.contains("onEvent")) {
        if (!args["onEvent"].is_string() || !valid_event_name(args["onEvent"].get<std::string>()))
            return responder.reject("invalid event name for \"onEvent\"");
        progress_event = args["onEvent"].get<std::string>();
    }
    Pending pending;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        auto it = g_pending.find(*rid);
        if (it == g_pending.end()) return responder.reject("resource id " + std::to_string(*rid) + " is invalid");
        // Copied so the work can run unlocked; the copy shares the package file with the table.
        pending = it->second;
    }
    spawn_blocking([op, rid = *rid, pending, settings, progress_event, emit, responder]() mutable {
        // A combined download_and_install fetches anew even if a package is already stored.
        if (op != "install") {
            auto package = download_verified(pending.release, settings, progress_event, emit);
            if (!package) return responder.reject(package.error());
            pending.package = std::move(*package);
        }
        if (op == "download") {
            std::lock_guard<std::mutex> g(g_mutex);
            // The page may have closed the update meanwhile. Then nothing is stored, and the file
            // goes with the last copy of pending.
            if (auto it = g_pending.find(rid); it != g_pending.end()) it->second.package = pending.package;
            return responder.resolve(nullptr);
        }
        // Reached without a package only by a plain install that no finished download preceded.
        if (!pending.package) return responder.reject("the update has not been downloaded");
        if (auto ok = install(pending.package); !ok) return responder.reject(ok.error());
        responder.resolve(nullptr);
    });
}

// Also restarts the numbering, so each test sees its first update as 1.
void reset_for_tests() {
    std::lock_guard<std::mutex> g(g_mutex);
    g_pending.clear();
    g_next_rid = 1;
}

}  // namespace zelvon::platform::updater

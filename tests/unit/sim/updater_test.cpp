#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/sim/sim.hpp"
#include "platform/sim/sim_app.hpp"
#include "platform/sim/sim_http.hpp"
#include "platform/sim/sim_process.hpp"
#include "zelvon/platform/http.hpp"
#include "zelvon/platform/updater.hpp"

namespace zelvon {
namespace {

using nlohmann::json;
namespace updater = platform::updater;

std::string base64(std::string_view data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A signing key in the detached-signature format the updater checks.
class Signer {
public:
    explicit Signer(std::string key_id = "12345678") : id_(std::move(key_id)) {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                       EVP_PKEY_CTX_free);
        EVP_PKEY* k = nullptr;
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_keygen(ctx.get(), &k);
        key_.reset(k);
    }
    std::string public_key() const {
        std::string raw(32, '\0');
        std::size_t len = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &len);
        return base64("untrusted comment: test key\n" + base64("Ed" + id_ + raw) + "\n");
    }
    std::string sign(std::string_view data, bool prehashed = true, std::string comment = "timestamp:1") const {
        std::string message(data);
        if (prehashed) {
            unsigned char d[64];
            unsigned int n = 0;
            EVP_Digest(data.data(), data.size(), d, &n, EVP_blake2b512(), nullptr);
            message.assign(reinterpret_cast<char*>(d), n);
        }
        std::string sig = raw_sign(message);
        std::string global = raw_sign(sig + comment);
        return base64("untrusted comment: signature\n" + base64((prehashed ? "ED" : "Ed") + id_ + sig) +
                      "\ntrusted comment: " + comment + "\n" + base64(global) + "\n");
    }
    std::string raw_sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        std::string sig(64, '\0');
        std::size_t len = sig.size();
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return sig;
    }

private:
    std::string id_;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

TEST(Updater, ComparesVersions) {
    struct Case {
        const char *a, *b;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{"0.1.8", "0.1.8", 0},
                                           {"0.1.9", "0.1.8", 1},
                                           {"0.2.0", "0.10.0", -1},
                                           {"v1.0.0", "1.0.0", 0},
                                           {"1.0.0-beta", "1.0.0", -1},
                                           {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
                                           {"1.0.0-alpha", "1.0.0-alpha.1", -1},
                                           {"1.0.0-1", "1.0.0-alpha", -1},
                                           {"1.0.0+build.5", "1.0.0", 0}}) {
        auto r = updater::compare_versions(c.a, c.b);
        ASSERT_TRUE(r) << c.a << " vs " << c.b;
        EXPECT_EQ(*r, c.expected) << c.a << " vs " << c.b;
    }
    for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.0-", "one"})
        EXPECT_FALSE(updater::compare_versions(bad, "1.0.0")) << bad;
}

json feed(std::string version, std::string url = "https://updates.example/zelvon-0.2.0", std::string sig = "c2ln") {
    return {{"version", std::move(version)},
            {"notes", "Faster dictation"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms", {{std::string(updater::target()), {{"url", std::move(url)}, {"signature", std::move(sig)}}}}}};
}

TEST(Updater, ReadsTheReleaseDescription) {
    auto newer = updater::read_release(feed("v0.2.0").dump(), "0.1.8");
    ASSERT_TRUE(newer);
    ASSERT_TRUE(newer->has_value());
    EXPECT_EQ((*newer)->version, "0.2.0");
    EXPECT_EQ((*newer)->current_version, "0.1.8");
    EXPECT_EQ((*newer)->body, "Faster dictation");
    EXPECT_EQ((*newer)->date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*newer)->url, "https://updates.example/zelvon-0.2.0");

    for (const char* same_or_older : {"0.1.8", "0.1.7", "0.1.8-rc.1"}) {
        auto none = updater::read_release(feed(same_or_older).dump(), "0.1.8");
        ASSERT_TRUE(none) << same_or_older;
        EXPECT_FALSE(none->has_value()) << same_or_older;
    }

    json other_platform = feed("0.2.0");
    other_platform["platforms"] = {{"windows-x86_64", {{"url", "https://x"}, {"signature", "s"}}}};
    for (const std::string& bad : {std::string("not json"), json::array().dump(), json{{"notes", "x"}}.dump(),
                                   other_platform.dump(), feed("0.2").dump()})
        EXPECT_FALSE(updater::read_release(bad, "0.1.8")) << bad;
}

TEST(Updater, VerifiesSignatures) {
    Signer signer;
    const std::string package = "new program bytes";
    for (bool prehashed : {true, false})
        EXPECT_TRUE(updater::verify_signature(signer.public_key(), signer.sign(package, prehashed), package));

    auto refused = [&](const std::string& pubkey, const std::string& sig, const std::string& data) {
        auto r = updater::verify_signature(pubkey, sig, data);
        return r ? std::string("accepted") : r.error();
    };
    EXPECT_EQ(refused(signer.public_key(), signer.sign(package), package + "!"), "the package does not match its signature");
    EXPECT_EQ(refused(Signer("87654321").public_key(), signer.sign(package), package),
              "the signature was made with another key");
    EXPECT_EQ(refused(Signer().public_key(), signer.sign(package), package), "the package does not match its signature");
    EXPECT_EQ(refused("", signer.sign(package), package), "the public key is empty");
    EXPECT_EQ(refused(signer.public_key(), "!!", package), "the signature is not base64");

    // The trusted comment is signed too: changing it is caught.
    std::string text = "untrusted comment: signature\n";
    {
        std::string sig = signer.sign(package, true, "timestamp:1");
        std::string decoded;
        decoded.resize(sig.size());
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                reinterpret_cast<const unsigned char*>(sig.data()), static_cast<int>(sig.size()));
        decoded.resize(static_cast<std::size_t>(n));
        while (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();
        auto at = decoded.find("timestamp:1");
        decoded.replace(at, 11, "timestamp:2");
        EXPECT_EQ(refused(signer.public_key(), base64(decoded), package), "the signature's trusted comment was altered");
    }
}

TEST(Updater, AllowsOnlySecureOrLocalAddresses) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{{"https://updates.zelvon.example/desktop/latest.json", true},
                                           {"http://127.0.0.1:8787/desktop/latest.json", true},
                                           {"http://localhost/x", true},
                                           {"http://updates.zelvon.example/latest.json", false},
                                           {"http://127.0.0.1.evil.example/x", false},
                                           {"http://localhost.evil.example/x", false},
                                           {"file:///etc/passwd", false},
                                           {"https://", false},
                                           // user information before a foreign host
                                           {"http://127.0.0.1:1@updates.invalid/feed.json", false},
                                           {"http://localhost@updates.invalid/feed.json", false},
                                           {"https://user:pass@updates.zelvon.example/x", false},
                                           {"HTTP://LocalHost:8787/x", true},
                                           {"http://[::1]:8787/x", true},
                                           {"http://[::1].updates.invalid/x", false},
                                           {"http://127.0.0.1 /x", false},
                                           {"not an address", false}})
        EXPECT_EQ(updater::allowed_address(c.url), c.allowed) << c.url;
}

std::filesystem::path temp_dir() {
    auto dir = std::filesystem::temp_directory_path() / ("zelvon-updater-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Updater, ReadsOnlyStrictBase64) {
    Signer signer;
    const std::string package = "new program bytes";
    const std::string sig = signer.sign(package);
    ASSERT_TRUE(updater::verify_signature(signer.public_key(), sig, package));
    struct Case {
        std::string pubkey, signature;
    };
    for (const Case& c : std::vector<Case>{{signer.public_key(), sig.substr(0, 4) + "=" + sig.substr(5)},
                                           {signer.public_key(), sig + "A"},
                                           {signer.public_key(), sig.substr(0, 8) + "\n" + sig.substr(8)},
                                           {signer.public_key() + "====", sig},
                                           {"*" + signer.public_key().substr(1), sig}}) {
        auto ok = updater::verify_signature(c.pubkey, c.signature, package);
        ASSERT_FALSE(ok) << c.signature;
        EXPECT_NE(ok.error().find("not base64"), std::string::npos) << ok.error();
    }
}

TEST(Updater, InstallsInPlaceOfTheProgram) {
    auto dir = temp_dir();
    auto program = dir / "zelvon";
    std::ofstream(program) << "old";
    ASSERT_TRUE(updater::install_package("new program", program.string()));
    EXPECT_EQ(read_file(program), "new program");
    struct stat st{};
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file is left";

    auto missing = updater::install_package("x", (dir / "gone" / "zelvon").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("could not be written beside the program"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// The page calls on the simulated desktop, from the check to the installed program.
class UpdaterCalls : public ::testing::Test {
protected:
    const std::string endpoint = "https://updates.zelvon.example/desktop/latest.json";
    const std::string package_url = "https://updates.zelvon.example/desktop/zelvon-0.2.0";
    Signer signer;
    std::filesystem::path dir;

    void SetUp() override {
        sim::reset();
        updater::reset_for_tests();
        dir = temp_dir();
        std::ofstream(dir / "zelvon") << "old";
        sim::set_exe_path(std::u16string(u"") + (dir / "zelvon").u16string());
        platform::Builder b;
        b.updater();
        platform::AppDescription d;
        d.identifier = "example.zelvon.desktop";
        d.version = "0.1.8";
        d.windows = {sim::hidden_window("main", 200, 100), sim::hidden_window("dashboard", 1120, 740)};
        d.updater = {{"endpoints", endpoints()}, {"pubkey", signer.public_key()}, {"windows", {{"installMode", "passive"}}}};
        d.permit = [](std::string_view, std::string_view, std::string_view, std::string_view) { return true; };
        ASSERT_TRUE(platform::run_app(std::move(b), std::move(d)));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    virtual json endpoints() const { return {endpoint}; }

    json call(std::string name, json args = json::object()) {
        auto answer = sim::invoke_async("dashboard", std::move(name), std::move(args));
        while (sim::pump() > 0) {
        }
        EXPECT_TRUE(answer->answered);
        EXPECT_EQ(answer->times, 1);
        if (!answer->ok) return {{"error", answer->value}};
        return answer->value;
    }
    std::vector<std::string> files_beside_the_program() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void publish(const std::string& package, const std::string& signature) {
        sim::serve_http(endpoint, {200, feed("0.2.0", package_url, signature).dump()});
        sim::serve_http(package_url, {200, package, true, 4});
    }
};

TEST_F(UpdaterCalls, ChecksDownloadsVerifiesAndInstalls) {
    publish("new program", signer.sign("new program"));
    json handle = call("updater|check");
    EXPECT_EQ(handle["rid"], 1);
    EXPECT_EQ(handle["version"], "0.2.0");
    EXPECT_EQ(handle["currentVersion"], "0.1.8");
    EXPECT_EQ(handle["body"], "Faster dictation");

    sim::clear_events();
    EXPECT_EQ(call("updater|download_and_install", {{"rid", 1}, {"onEvent", "updater-progress-1"}}), nullptr);
    EXPECT_EQ(read_file(dir / "zelvon"), "new program");

    std::vector<json> progress;
    for (const auto& e : sim::events()) {
        EXPECT_EQ(e.target, "dashboard");
        EXPECT_EQ(e.name, "updater-progress-1");
        progress.push_back(json::parse(e.payload));
    }
    ASSERT_EQ(progress.size(), 5u);  // started, three pieces of at most 4 bytes, finished
    EXPECT_EQ(progress.front(), (json{{"event", "Started"}, {"data", {{"contentLength", 11}}}}));
    EXPECT_EQ(progress[1], (json{{"event", "Progress"}, {"data", {{"chunkLength", 4}}}}));
    EXPECT_EQ(progress.back(), (json{{"event", "Finished"}}));

    EXPECT_EQ(call("resources|close", {{"rid", 1}}), nullptr);
    EXPECT_EQ(call("resources|close", {{"rid", 1}}), (json{{"error", "resource id 1 is invalid"}}));
}

TEST_F(UpdaterCalls, RefusesAPackageWhoseSignatureDoesNotMatch) {
    publish("tampered program", signer.sign("new program"));
    ASSERT_EQ(call("updater|check")["rid"], 1);
    sim::clear_events();
    json answer = call("updater|download_and_install", {{"rid", 1}, {"onEvent", "updater-progress-1"}});
    EXPECT_EQ(answer, (json{{"error", "the update's signature is not valid: the package does not match its signature"}}));
    // "Finished" says the package is ready to install; this one never was.
    for (const auto& e : sim::events()) EXPECT_NE(json::parse(e.payload)["event"], "Finished") << e.payload;
    EXPECT_EQ(read_file(dir / "zelvon"), "old");
    EXPECT_EQ(files_beside_the_program(), std::vector<std::string>{"zelvon"});
}

// The package goes straight into the temporary file that the install renames; closing the
// update without installing it removes that file.
TEST_F(UpdaterCalls, StreamsThePackageIntoTheFileTheInstallRenames) {
    publish("new program", signer.sign("new program"));
    ASSERT_EQ(call("updater|check")["rid"], 1);
    EXPECT_EQ(call("updater|download", {{"rid", 1}}), nullptr);
    auto files = files_beside_the_program();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "zelvon");
    EXPECT_EQ(files[1].rfind("zelvon.update-", 0), 0u) << files[1];
    EXPECT_EQ(read_file(dir / files[1]), "new program");
    EXPECT_EQ(call("resources|close", {{"rid", 1}}), nullptr);
    EXPECT_EQ(files_beside_the_program(), std::vector<std::string>{"zelvon"});

    ASSERT_EQ(call("updater|check")["rid"], 2);
    EXPECT_EQ(call("updater|download", {{"rid", 2}}), nullptr);
    EXPECT_EQ(call("updater|install", {{"rid", 2}}), nullptr);
    EXPECT_EQ(read_file(dir / "zelvon"), "new program");
    EXPECT_EQ(files_beside_the_program(), std::vector<std::string>{"zelvon"});
}

// Every hop of a redirect passes the address rule before it is asked for.
TEST_F(UpdaterCalls, ChecksEveryRedirectHop) {
    const std::string plain = "http://updates.invalid/desktop/latest.json";
    sim::serve_http(endpoint, {302, "", true, 4096, plain});
    sim::serve_http(plain, {200, feed("9.0.0", package_url, signer.sign("x")).dump()});
    EXPECT_EQ(call("updater|check"), (json{{"error", "the update feed address is not allowed: " + plain}}));

    // A relative hop on the same secure host is followed; a loop ends.
    const std::string moved = "https://updates.zelvon.example/v2/latest.json";
    sim::serve_http(endpoint, {301, "", true, 4096, "/v2/latest.json"});
    sim::serve_http(moved, {200, feed("0.2.0", package_url, signer.sign("new program")).dump()});
    EXPECT_EQ(call("updater|check")["version"], "0.2.0");
    sim::serve_http(moved, {302, "", true, 4096, "latest.json"});
    EXPECT_EQ(call("updater|check"), (json{{"error", "the update feed was redirected too often"}}));

    // The package's hops too: nothing is asked of the plain address, the program stays.
    const std::string plain_package = "http://127.0.0.1:1@updates.invalid/zelvon";
    sim::serve_http(moved, {200, feed("0.2.0", package_url, signer.sign("new program")).dump()});
    sim::serve_http(package_url, {307, "", true, 4096, plain_package});
    const json rid = call("updater|check")["rid"];
    EXPECT_EQ(call("updater|download_and_install", {{"rid", rid}}),
              (json{{"error", "the update package address is not allowed: " + plain_package}}));
    for (const auto& url : sim::http_requests()) EXPECT_EQ(url.rfind("https://updates.zelvon.example/", 0), 0u) << url;
    EXPECT_EQ(read_file(dir / "zelvon"), "old");
    EXPECT_EQ(files_beside_the_program(), std::vector<std::string>{"zelvon"});
}

bool failed_by_deadline(const json& answer) {
    return answer.contains("error") &&
           answer["error"].get<std::string>().find(platform::kHttpPastDeadline) != std::string::npos;
}

// A server that trickles its answer holds neither a check nor a download past its deadline:
// half a minute for a check; for a download a minute, and then time in proportion to the
// package's size.
TEST_F(UpdaterCalls, EndsEveryRequestByItsDeadline) {
    using std::chrono::milliseconds;
    // A feed of a byte every 1.5 s.
    sim::serve_http(endpoint, {200, feed("0.2.0", package_url, signer.sign("x")).dump(), true, 1, "", milliseconds(0),
                               milliseconds(1500)});
    EXPECT_TRUE(failed_by_deadline(call("updater|check")));

    struct Case {
        std::size_t size, chunk;
        milliseconds head, per_chunk;
        bool in_time;
    };
    const Case cases[] = {
        {4096, 1024, milliseconds(1000), milliseconds(1500), true},  // slow, and small enough
        {4096, 1024, milliseconds(61000), milliseconds(0), false},   // no answer within the minute
        {1 << 20, 1024, milliseconds(1000), milliseconds(25), true},  // 1 MiB at 40 KiB/s
        {1 << 20, 1024, milliseconds(1000), milliseconds(100), false},  // 1 MiB at 10 KiB/s
        {64, 1, milliseconds(0), milliseconds(1500), false},          // a byte every 1.5 s
    };
    for (const Case& c : cases) {
        const std::string package(c.size, 'p');
        sim::serve_http(endpoint, {200, feed("0.2.0", package_url, signer.sign(package)).dump()});
        sim::serve_http(package_url, {200, package, true, c.chunk, "", c.head, c.per_chunk});
        const json rid = call("updater|check")["rid"];
        const json answer = call("updater|download", {{"rid", rid}});
        if (c.in_time) EXPECT_EQ(answer, nullptr) << c.size << " bytes at " << c.per_chunk.count() << " ms a piece";
        else EXPECT_TRUE(failed_by_deadline(answer)) << c.size << " bytes: " << answer.dump();
        call("resources|close", {{"rid", rid}});
    }
    EXPECT_EQ(files_beside_the_program(), std::vector<std::string>{"zelvon"});
}

// The check's half minute holds for all its endpoints together.
class UpdaterWithMirror : public UpdaterCalls {
protected:
    const std::string mirror = "https://mirror.zelvon.example/desktop/latest.json";
    json endpoints() const override { return {endpoint, mirror}; }
};

TEST_F(UpdaterWithMirror, TheCheckEndsByItsDeadlineOverEveryEndpoint) {
    using std::chrono::milliseconds;
    const std::string text = feed("0.2.0", package_url, signer.sign("x")).dump();
    sim::serve_http(endpoint, {503, "busy", true, 4096, "", milliseconds(20000)});
    sim::serve_http(mirror, {200, text, true, 4096, "", milliseconds(20000)});
    EXPECT_TRUE(failed_by_deadline(call("updater|check")));
    sim::serve_http(mirror, {200, text, true, 4096, "", milliseconds(5000)});
    EXPECT_EQ(call("updater|check")["version"], "0.2.0");
}

TEST_F(UpdaterCalls, AnswersNothingWhenUpToDateAndFailsWithoutAFeed) {
    sim::serve_http(endpoint, {200, feed("0.1.8").dump()});
    EXPECT_EQ(call("updater|check"), nullptr);

    sim::serve_http(endpoint, {503, "busy"});
    EXPECT_EQ(call("updater|check"), (json{{"error", "the update feed answered status 503"}}));
    EXPECT_EQ(call("updater|download_and_install", {{"rid", 7}}), (json{{"error", "resource id 7 is invalid"}}));
    EXPECT_EQ(call("updater|download_and_install", {{"rid", "7"}}),
              (json{{"error", "missing required number argument \"rid\""}}));
}

}  // namespace
}  // namespace zelvon

/*
 * Checks how a request path becomes a served file: the path is decoded to a key, the key is looked
 * up in a table of compressed streams, a miss falls back to the start page, and pages get a policy
 * header with script hashes. Most tests run on a small table built from files in memory and shared
 * read-only; those that damage a stream build their own. Expected hashes come from the openssl
 * command, which must be on the path. The last tests compare the embedded table with the build
 * output in ZELVON_DIST_DIR, so both must come from the same build.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "shell/context/assets.hpp"
#include "tests/unit/context/asset_fixture.hpp"

namespace zelvon {
namespace {

using asset_gen::DistFile;
using shell::context::serve_asset;

// Loads only the main script; the chunk is reached through that script's import. This lets the
// tests tell scripts named by a page from the rest.
const std::string kPage = "<!doctype html>\n<html><head><script type=\"module\" src=\"/assets/index-abc.js\"></script>"
                          "</head><body></body></html>\n";
const std::string kMainScript = "import('./chunk-def.js');console.log('main');\n";
const std::string kChunk = "export const chunk = 1;\n";
// The hash covers exactly the text between the tags, so the policy test must repeat "window.x =
// 1;" character for character.
const std::string kInlinePage = "<!DOCTYPE html><html><body><script>window.x = 1;</script></body></html>";
// The explicit length of 8 keeps the zero bytes; without it the string would end after "wOF2".
const std::string kWoff2 = std::string("wOF2\0\1\0\0", 8) + std::string(300, '\x11');
// The eight signature bytes of a PNG and zero filler, not a picture that decodes: the tests
// compare bytes and content type.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(64, '\0');
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";

// The keys cover the special lookups: "/about.html" and "/guide/index.html" answer paths without
// an extension, and the key holding U+FFFD lets a request with a bad byte hit an entry instead of
// the start page. Each call returns a fresh list that a test may change.
std::vector<DistFile> fixture_files() {
    return {
        {"/index.html", kPage},
        {"/assets/index-abc.js", kMainScript},
        {"/assets/chunk-def.js", kChunk},
        {"/assets/index.css", "body{margin:0}"},
        {"/favicon.svg", kSvg},
        {"/fonts/a.woff2", kWoff2},
        {"/images/logo.png", kPng},
        {"/font-licenses/a.txt", "Licence text"},
        {"/about.html", "<!doctype html><p>about</p>"},
        {"/guide/index.html", "<!doctype html><p>guide</p>"},
        {"/inline.html", kInlinePage},
        {"/na\xC3\xAFve.txt", "decoded key"},
        {"/\xEF\xBF\xBD.txt", "replacement key"},
        {"/notes.unknownext", "plain words"},
    };
}

// Built on first use and kept for the whole run. It is const, so a test that calls set_stream
// needs a table of its own.
const test::FixtureTable& fixture() {
    static const test::FixtureTable table(fixture_files());
    return table;
}

// An unknown key gives a marker text, so a mistyped key in a case fails visibly instead of
// matching an empty body.
std::string file_of(const std::vector<DistFile>& files, const std::string& key) {
    for (const auto& f : files) {
        if (f.key == key) return f.bytes;
    }
    return "<absent " + key + ">";
}

// Names are compared exactly, and a missing header reads the same as an empty one.
std::string header(const platform::ServedAsset& a, const std::string& name) {
    for (const auto& [k, v] : a.headers) {
        if (k == name) return v;
    }
    return "";
}

// SHA-256 as another tool computes it: the openssl command line.
std::string openssl_hash_source(const std::string& bytes) {
    // The process id keeps test programs running side by side apart. Two inputs of equal length
    // share a name within one process, which works because the file is removed before each call
    // returns.
    const auto path = std::filesystem::temp_directory_path() /
                      ("zelvon-hash-" + std::to_string(::getpid()) + "-" + std::to_string(bytes.size()));
    {
        // The inner block closes the stream, so the bytes are on disk before openssl reads them.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // The -binary option passes on the 32 raw digest bytes, and -A writes their base64 form as one
    // line of 44 characters, so no newline ends up inside the hash source.
    const std::string cmd = "openssl dgst -sha256 -binary '" + path.string() + "' | openssl base64 -A";
    std::string text;
    // If the command cannot run or prints nothing, the result is 'sha256-' with no digest, which
    // fails a comparison with a real hash.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove(path);
    return "'sha256-" + text + "'";
}

TEST(AssetServing, PathsResolveToEntriesOrTheStartPage) {
    struct Case {
        std::string path;
        std::string served_key;
        std::string content_type;
    };
    // Traced: "/assets/index-abc.js//" loses one slash, and the key that is left, still ending in
    // "/", has no entry, so the start page answers. "/%66avicon.svg" decodes to "/favicon.svg"
    // because 0x66 is f. "/%zz" is no escape, stays as written and misses.
    const std::vector<Case> cases = {
        {"index.html", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/assets/index-abc.js/", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.js//", "/index.html", "text/html"},  // only one trailing "/" is dropped
        {"/%66avicon.svg", "/favicon.svg", "image/svg+xml"},
        {"%66avicon.svg", "/favicon.svg", "image/svg+xml"},
        {"/FAVICON.SVG", "/index.html", "text/html"},  // keys are case-sensitive
        {"/assets/missing-xyz.js", "/index.html", "text/html"},
        {"/missing.svg", "/index.html", "image/svg+xml"},  // the requested ".svg" decides
        {"/about", "/about.html", "text/html"},
        {"/guide", "/guide/index.html", "text/html"},
        {"/guide/", "/guide/index.html", "text/html"},
        {"/assets/index.css", "/assets/index.css", "text/css"},
        {"/fonts/a.woff2", "/fonts/a.woff2", "application/font-woff"},
        {"/images/logo.png", "/images/logo.png", "image/png"},
        {"/font-licenses/a.txt", "/font-licenses/a.txt", "text/plain"},
        {"/notes.unknownext", "/notes.unknownext", "application/octet-stream"},
        {"/na%C3%AFve.txt", "/na\xC3\xAFve.txt", "text/plain"},
        {"/%FF.txt", "/\xEF\xBF\xBD.txt", "text/plain"},  // invalid UTF-8 becomes U+FFFD
        {"/%zz", "/index.html", "text/html"},
    };
    const auto files = fixture_files();
    for (const Case& c : cases) {
        SCOPED_TRACE("path \"" + c.path + "\"");
        const auto served = serve_asset(fixture().view, "script-src 'self'", c.path);
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.body, file_of(files, c.served_key));
        EXPECT_EQ(served.content_type, c.content_type);
        // The body decides, not the content type: "/missing.svg" is sent as image/svg+xml but
        // carries the start page, so it still has to have a policy.
        const bool page = c.served_key.ends_with(".html");
        EXPECT_EQ(!header(served, "Content-Security-Policy").empty(), page);
    }
}

TEST(AssetServing, RequestKeysDecodeEscapesAndReplaceBadUtf8) {
    // An empty path and "/" mean the start page, but "//" only loses one slash and stays "/". E2
    // 82 is a valid beginning of a three-byte sequence, so it is replaced once and the x after it
    // survives; in ED A0 80 the second byte already breaks the sequence, so each of the three
    // bytes is replaced separately.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"//", "/"},
        {"index.html", "/index.html"},
        {"/%66avicon.svg", "/favicon.svg"},
        {"/a%2Fb", "/a/b"},
        {"/a%zz%4", "/a%zz%4"},
        {"/%F0%9F%98%80", "/\xF0\x9F\x98\x80"},
        {"/%C3", "/\xEF\xBF\xBD"},
        {"/%E2%82x", "/\xEF\xBF\xBDx"},  // one replacement for a cut-short sequence
        {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not UTF-8
        {"/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor overlong forms
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(shell::context::asset_request_key(path), key) << path;
}

TEST(AssetServing, PagePolicyCarriesTheScriptHashes) {
    // script-src stands in the middle here, to show that the hashes go inside that directive and
    // leave its neighbours as they were.
    const auto served = serve_asset(fixture().view,
                                    "default-src 'self'; script-src 'self'; object-src 'none'", "/");
    const std::string main_hash = openssl_hash_source(kMainScript);
    const std::string chunk_hash = openssl_hash_source(kChunk);
    // The script the page loads comes first, though its key sorts after the chunk's.
    EXPECT_EQ(header(served, "Content-Security-Policy"),
              "default-src 'self'; script-src 'self' " + main_hash + " " + chunk_hash + "; object-src 'none'");

    // A page with an inline script gets that script's hash after the files' hashes.
    const auto inline_page = serve_asset(fixture().view, "script-src 'self'", "/inline.html");
    // This page loads no script file, yet both files' hashes are listed. The inline hash belongs
    // to this page alone: the start page's policy above does not have it.
    EXPECT_EQ(header(inline_page, "Content-Security-Policy"),
              "script-src 'self' " + main_hash + " " + chunk_hash + " " + openssl_hash_source("window.x = 1;"));
}

// Scripts named by a page lead in the order the page names them; the remaining ones follow in key
// order.
TEST(AssetGenerator, ScriptsThePagesLoadAreHashedFirst) {
    const auto hashes = [](const std::vector<DistFile>& files) {
        return asset_gen::build_table(files).script_hashes;
    };
    const std::vector<DistFile> scripts = {{"/app/a.js", "a"}, {"/app/b.js", "b"}, {"/app/c.js", "c"}};
    const std::string a = openssl_hash_source("a"), b = openssl_hash_source("b"), c = openssl_hash_source("c");
    EXPECT_EQ(hashes(scripts), (std::vector<std::string>{a, b, c}));  // no page: key order

    struct Case {
        std::string page_key, html;
        std::vector<std::string> expected;
    };
    // In the second case the page lies in /app/, so "./b.js?v=1" resolves to /app/b.js once the
    // query is dropped and "c.js" to /app/c.js. These two lead, and a, which no tag names, comes
    // last.
    const std::vector<Case> cases = {
        {"/index.html", "<script type=module src=\"/app/c.js\"></script>", {c, a, b}},
        {"/app/index.html", "<script src='./b.js?v=1'></script><script src=c.js></script>", {b, c, a}},
        // Sources outside the build output, or not scripts of it, change nothing.
        {"/index.html", "<script src=\"https://cdn.example/a.js\"></script><script src=/app/x.js></script>", {a, b, c}},
    };
    for (const Case& k : cases) {
        // A copy for each case, so that one case's page does not affect the order in the next.
        auto files = scripts;
        files.push_back({k.page_key, k.html});
        EXPECT_EQ(hashes(files), k.expected) << k.html;
    }
}

TEST(AssetServing, PolicyGainsSelfAndScriptSrcWhenMissing) {
    const std::vector<shell::context::CspHashSource> hashes = {{shell::context::CspHashKind::Script, "'sha256-A='"}};
    // Three situations: script-src without 'self' gains it before the hash; a policy with no
    // script-src gets a new directive at the end; a hash already listed is not added again, while
    // stray spaces and the closing semicolon disappear.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"script-src https://cdn.example", "script-src https://cdn.example 'self' 'sha256-A='"},
        {"default-src 'self'", "default-src 'self'; script-src 'self' 'sha256-A='"},
        {"img-src data: ;  script-src 'self' 'sha256-A=';", "img-src data:; script-src 'self' 'sha256-A='"},
    };
    for (const auto& [policy, expected] : cases) EXPECT_EQ(shell::context::page_policy(policy, hashes), expected);
}

TEST(AssetServing, NoPolicyMeansNoHeader) {
    const auto served = serve_asset(fixture().view, std::nullopt, "/index.html");
    EXPECT_EQ(served.status, 200);
    // The start page has script hashes, but without a policy to extend they do not create a header
    // by themselves.
    EXPECT_TRUE(served.headers.empty());
}

TEST(AssetServing, DamagedStreamCountsAsMissing) {
    test::FixtureTable table(fixture_files());
    // Only the stream is replaced; the entry keeps its key. The key is therefore still in the
    // table, and it is the decoding that has to fail and send the request to the start page.
    table.set_stream("/assets/index-abc.js", "\x1b\xff\xff\xff garbage");
    EXPECT_EQ(shell::context::asset_get(table.view, "/assets/index-abc.js"), std::nullopt);
    const auto served = serve_asset(table.view, "script-src 'self'", "/assets/index-abc.js");
    EXPECT_EQ(served.body, kPage);
    EXPECT_EQ(served.content_type, "text/html");

    // A stream cut short, or followed by stray bytes, is damaged too.
    const std::string stream = asset_gen::brotli_compress(kChunk);
    table.set_stream("/assets/chunk-def.js", stream.substr(0, stream.size() - 1));
    EXPECT_EQ(shell::context::asset_get(table.view, "/assets/chunk-def.js"), std::nullopt);
    // The compressed data itself is complete here, so a decoder that stops at the end of the
    // stream would accept it; the byte left over must be noticed as well.
    table.set_stream("/assets/chunk-def.js", stream + "x");
    EXPECT_EQ(shell::context::asset_get(table.view, "/assets/chunk-def.js"), std::nullopt);
    // Putting the whole stream back shows that the failures above came from the damage and not
    // from the swap.
    table.set_stream("/assets/chunk-def.js", stream);
    EXPECT_EQ(shell::context::asset_get(table.view, "/assets/chunk-def.js"), kChunk);
}

TEST(AssetServing, NotFoundOnlyWithoutAStartPage) {
    const test::FixtureTable table(std::vector<DistFile>{{"/a.js", "1"}});
    // The fallback needs "/index.html". Without it a miss is a real 404, even for "/", while
    // existing entries are still served.
    EXPECT_EQ(serve_asset(table.view, std::nullopt, "/b").status, 404);
    EXPECT_EQ(serve_asset(table.view, std::nullopt, "/").status, 404);
    EXPECT_EQ(serve_asset(table.view, std::nullopt, "/a.js").body, "1");

    // Here the start page is in the table but does not decode, so the fallback fails as well and
    // the answer is again 404.
    test::FixtureTable broken(std::vector<DistFile>{{"/index.html", kPage}});
    broken.set_stream("/index.html", "not brotli at all");
    EXPECT_EQ(serve_asset(broken.view, std::nullopt, "/").status, 404);
}

TEST(AssetProvider, GetIsExactAndListingGivesStoredSizes) {
    const auto& t = fixture().view;
    EXPECT_EQ(shell::context::asset_get(t, "/favicon.svg"), kSvg);
    // None of the help a request path gets applies here: no added or dropped slash, no change of
    // case, no ".html" appended, no start page for an empty key.
    for (const char* key : {"favicon.svg", "/favicon.svg/", "/Favicon.svg", "/favicon", ""})
        EXPECT_EQ(shell::context::asset_get(t, key), std::nullopt) << key;
    const auto listing = shell::context::asset_listing(t);
    ASSERT_EQ(listing.size(), fixture_files().size());
    for (const auto& [key, stored] : listing) {
        const shell::context::AssetEntry* e = t.find(key);
        ASSERT_NE(e, nullptr) << key;
        // The listed size is that of the compressed stream, not of the decoded file.
        EXPECT_EQ(stored, e->stream.size());
    }
    // A page without hashes of its own still gets those of the fixture's two script files.
    EXPECT_TRUE(shell::context::asset_hashes(t, "/missing.html").size() == 2);
}

TEST(AssetGenerator, InlineScriptsAreThoseWithoutSrc) {
    // Four traps: a tag in capitals with a src, a script inside a comment, a ">" inside a quoted
    // attribute that must not end the tag, and "<scripts>", which only begins like the tag. The
    // import map counts although it is not JavaScript, and its closing tag differs in case.
    const std::string html =
        "<html><head><SCRIPT type=\"module\" src='/a.js'></SCRIPT>"
        "<!-- <script>commented()</script> -->"
        "<script data-x=\"a>b\">one()</script><scripts>no</scripts>"
        "<script type=importmap>{\"imports\":{}}</Script></head></html>";
    EXPECT_EQ(asset_gen::inline_scripts(html), (std::vector<std::string>{"one()", "{\"imports\":{}}"}));
}

TEST(AssetGenerator, HashesMatchOpenssl) {
    // The lengths sit around SHA-256's padding, which adds at least 9 bytes and fills up 64-byte
    // blocks: 55 bytes still fit one block, 56 need a second, and 63 to 65 straddle the block
    // edge.
    for (std::size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1000u}) {
        std::string bytes;
        // 37 is odd, so the bytes run through all 256 values before repeating; the longest input
        // therefore holds zero and high bytes too.
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
        EXPECT_EQ(asset_gen::hash_source(bytes), openssl_hash_source(bytes)) << n << " bytes";
    }
}

TEST(AssetGenerator, PerfectHashPlacesEveryKey) {
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) keys.push_back("/assets/file-" + std::to_string(i * 7919) + ".woff2");
    const auto ph = asset_gen::build_perfect_hash(keys);
    // A set drops repeats, so 300 distinct values mean that no two places share one.
    std::set<std::size_t> placed(ph.order.begin(), ph.order.end());
    EXPECT_EQ(placed.size(), keys.size());
    // One displacement for each five keys, rounded up: (300 + 4) / 5 = 60.
    EXPECT_EQ(ph.displacements.size(), (keys.size() + 4) / 5);
}

// The table compiled into this build, against the files it was made from.
TEST(EmbeddedAssets, EveryEntryDecodesToItsFile) {
    const std::filesystem::path dist = ZELVON_DIST_DIR;
    const auto files = asset_gen::read_dist(dist);
    const auto& table = shell::context::embedded_assets();
    // With equal counts, finding each file below also means that the table has no extra entries.
    ASSERT_EQ(table.entries.size(), files.size());
    std::vector<std::string> expected_hashes;
    for (const auto& f : files) {
        SCOPED_TRACE(f.key);
        EXPECT_EQ(shell::context::asset_get(table, f.key), f.bytes);
        if (f.key.ends_with(".js")) expected_hashes.push_back(openssl_hash_source(f.bytes));
    }
    // Each kind of file is served under its own content type, by content or by name.
    const std::map<std::string, std::string> types = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".txt", "text/plain"}, {".png", "image/png"},
        {".woff2", "application/font-woff"}};
    for (const auto& f : files) {
        const auto dot = f.key.rfind('.');
        // A key without a dot looks up the empty string, which is not in the map, because substr
        // at npos would throw. Such files skip the type check; their bytes were compared above.
        const auto type = types.find(dot == std::string::npos ? "" : f.key.substr(dot));
        if (type == types.end()) continue;
        const auto served = serve_asset(table, "script-src 'self'", f.key);
        EXPECT_EQ(served.body, f.bytes) << f.key;
        EXPECT_EQ(served.content_type, type->second) << f.key;
    }
    // Multisets ignore order but count copies, so a script hashed twice fails, while two files
    // with the same bytes are expected twice.
    std::vector<std::string> hashes;
    for (const auto& h : table.script_hashes) hashes.emplace_back(h.text);
    // Every script once; the order is the generator's (tested above).
    EXPECT_EQ(std::multiset<std::string>(hashes.begin(), hashes.end()),
              std::multiset<std::string>(expected_hashes.begin(), expected_hashes.end()));
    // Keeps the comparison above from passing on two empty lists.
    EXPECT_FALSE(hashes.empty());

    const auto page = serve_asset(table, "script-src 'self'", "/");
    EXPECT_EQ(page.body, file_of(files, "/index.html"));
    EXPECT_EQ(page.content_type, "text/html");
    // 'self' is already in the policy, so only the hashes are added, in the order the table gives
    // them for this page.
    std::string expected_policy = "script-src 'self'";
    for (const auto& h : shell::context::asset_hashes(table, "/index.html")) expected_policy += " " + std::string(h.text);
    EXPECT_EQ(header(page, "Content-Security-Policy"), expected_policy);
}

// The engine reads woff2: each face the style sheets name comes once, in that format.
TEST(EmbeddedAssets, FontsComeOnceAsWoff2AndEachOneIsNamed) {
    const auto& table = shell::context::embedded_assets();
    const auto files = asset_gen::read_dist(ZELVON_DIST_DIR);
    std::set<std::string> fonts, named;
    for (const auto& f : files) {
        for (const char* ext : {".woff", ".ttf", ".otf", ".eot"}) EXPECT_FALSE(f.key.ends_with(ext)) << f.key;
        if (f.key.ends_with(".woff2")) fonts.insert(f.key);
        if (!f.key.ends_with(".css")) continue;
        // Each search resumes 4 characters on, past the "url(" just found. For
        // url("/assets/a.woff2") the text between the brackets is taken and then loses its two
        // quotes. What is left has to equal a table key, so the style sheets must name fonts by
        // their full path from "/".
        for (std::size_t at = f.bytes.find("url("); at != std::string::npos; at = f.bytes.find("url(", at + 4)) {
            std::size_t end = f.bytes.find(')', at);
            std::string url = f.bytes.substr(at + 4, end - at - 4);
            if (url.size() >= 2 && (url.front() == '"' || url.front() == '\'')) url = url.substr(1, url.size() - 2);
            if (url.ends_with(".woff2")) named.insert(url);
        }
    }
    EXPECT_FALSE(fonts.empty());
    EXPECT_EQ(named, fonts) << "every shipped font is named by a style sheet, and every named one is shipped";
    for (const auto& key : fonts) EXPECT_TRUE(shell::context::asset_get(table, key).has_value()) << key;
}

// Every file of the build output is an entry, whether a page refers to it or not: the brand's
// images and the licence of each font family the pages bundle among them.
TEST(EmbeddedAssets, TheTableListsEveryFileOfTheBuildOutput) {
    const std::filesystem::path dist = ZELVON_DIST_DIR;
    std::set<std::string> on_disk;
    // Walks the directory itself instead of calling read_dist, so a file that function passed over
    // would show up here. generic_string gives forward slashes, as the keys have.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dist))
        if (e.is_regular_file()) on_disk.insert("/" + std::filesystem::relative(e.path(), dist).generic_string());
    std::set<std::string> listed;
    for (const auto& [key, stored] : shell::context::asset_listing(shell::context::embedded_assets())) {
        listed.insert(std::string(key));
        // Even an empty file compresses to at least one byte, so a stored size of 0 means that the
        // stream is missing.
        EXPECT_GT(stored, 0u) << key;
    }
    EXPECT_EQ(listed, on_disk);

    // Listed by name because the comparison above also holds when a file is absent from both the
    // build output and the table.
    for (const char* key : {"/favicon.svg", "/zelvon-landscape-dark.svg", "/zelvon-landscape-light.svg",
                            "/zelvon-landscape-container.svg", "/zelvon-mark-white-background.svg",
                            "/zelvon-mark-black-background.svg", "/zelvon-mark-white-background.png",
                            "/zelvon-mark-black-background.png", "/images/onboarding-zelvon-product.png"})
        EXPECT_TRUE(listed.count(key)) << key;

    // A font is named "<family>-<subset>-...": each family's licence text comes with its fonts.
    const std::vector<std::string> subsets = {"-latin-", "-cyrillic-", "-greek-", "-vietnamese-", "-math-", "-symbols-"};
    std::set<std::string> families;
    for (const auto& key : listed) {
        if (!key.starts_with("/assets/") || !key.ends_with(".woff2")) continue;
        std::size_t cut = std::string::npos;
        // The earliest subset marker ends the family name; npos is the largest value, so a marker
        // that is not found never wins. For "/assets/foo-sans-latin-400.woff2" the cut is 16, and
        // the 8 characters after "/assets/" give "foo-sans".
        for (const auto& s : subsets) cut = std::min(cut, key.find(s));
        // A font of a subset not in the list stops the test here; otherwise the rest of its file
        // name would pass for a family.
        ASSERT_NE(cut, std::string::npos) << key;
        families.insert(key.substr(8, cut - 8));
    }
    EXPECT_FALSE(families.empty());
    for (const auto& family : families) {
        const std::string key = "/font-licenses/" + family + ".txt";
        auto text = shell::context::asset_get(shell::context::embedded_assets(), key);
        ASSERT_TRUE(text) << key;
        // Looks for the licence's title, so an empty or unrelated text file under the right name
        // does not pass.
        EXPECT_NE(text->find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos) << key;
        EXPECT_EQ(serve_asset(shell::context::embedded_assets(), "script-src 'self'", key).content_type, "text/plain");
    }
}

}  // namespace
}  // namespace zelvon

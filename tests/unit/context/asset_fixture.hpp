#pragma once
// A small asset table built the way the generator builds the embedded one, from files
// held in memory, so that tests control every entry.
#include <string>
#include <vector>

#include "shell/context/assets.hpp"
#include "tools/asset_gen/asset_build.hpp"

namespace zelvon::test {

struct FixtureTable {
    asset_gen::BuiltTable built;
    std::vector<shell::context::AssetEntry> entries;
    std::vector<shell::context::CspHashSource> scripts;
    std::vector<std::vector<shell::context::CspHashSource>> page_lists;
    std::vector<shell::context::PageHashes> pages;
    shell::context::AssetTable view;

    explicit FixtureTable(const std::vector<asset_gen::DistFile>& files) : built(asset_gen::build_table(files)) {
        rebuild_view();
    }

    // Replaces the stored stream of `key` (to model a damaged entry).
    void set_stream(const std::string& key, std::string stream) {
        for (auto& e : built.entries) {
            if (e.key == key) e.stream = std::move(stream);
        }
        rebuild_view();
    }

private:
    void rebuild_view() {
        entries.clear();
        scripts.clear();
        page_lists.clear();
        pages.clear();
        for (const auto& e : built.entries) entries.push_back({e.key, e.stream, e.decoded_size});
        for (const auto& h : built.script_hashes) scripts.push_back({shell::context::CspHashKind::Script, h});
        for (const auto& [page, hashes] : built.page_hashes) {
            auto& list = page_lists.emplace_back();
            for (const auto& h : hashes) list.push_back({shell::context::CspHashKind::Script, h});
        }
        for (std::size_t i = 0; i < built.page_hashes.size(); ++i)
            pages.push_back({built.page_hashes[i].first, page_lists[i]});
        view = shell::context::AssetTable{entries, built.seed, built.displacements, scripts, pages};
    }
};

}  // namespace zelvon::test

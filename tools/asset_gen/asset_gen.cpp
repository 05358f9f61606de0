// Build-time generator of the embedded-asset table:
//   asset_gen <front-end build output> <generated source>
#include <fstream>
#include <iostream>
#include <filesystem>

#include "tools/asset_gen/asset_build.hpp"

// Runs the whole generation in one pass, giving status 2 for a wrong argument count and 1 for an
// empty input directory or an exception, with the reason on stderr.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: asset_gen <dist dir> <output .cpp>\n";
        return 2;
    }
    try {
        const auto files = zelvon::asset_gen::read_dist(argv[1]);
        if (files.empty()) {
            std::cerr << "asset_gen: no files under " << argv[1] << "\n";
            return 1;
        }
        const std::string source = zelvon::asset_gen::table_source(zelvon::asset_gen::build_table(files));
        const std::string tmp = std::string(argv[2]) + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << source;
            if (!out) throw std::runtime_error("cannot write " + tmp);
        }
        // The block above has closed the stream, and the output path is first touched here, so an
        // earlier failure leaves the previous file alone.
        std::filesystem::rename(tmp, argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "asset_gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

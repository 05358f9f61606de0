# The generators that run during the build, always built for the machine that builds.
# Included by the root CMakeLists.txt (native builds) and by tools/host_tools (the host
# half of a cross build). ZELVON_ROOT is the source tree.
add_library(zelvon_asset_build STATIC ${ZELVON_ROOT}/tools/asset_gen/asset_build.cpp)
target_include_directories(zelvon_asset_build PUBLIC ${ZELVON_ROOT})
target_link_libraries(zelvon_asset_build PUBLIC PkgConfig::BROTLIENC Threads::Threads OpenSSL::Crypto PRIVATE zelvon_warnings)
add_executable(asset_gen ${ZELVON_ROOT}/tools/asset_gen/asset_gen.cpp)
target_link_libraries(asset_gen PRIVATE zelvon_asset_build zelvon_warnings)
# The Brotli decoder's data (dictionary, context tables), read from the host's library.
add_executable(brotli_tables ${ZELVON_ROOT}/tools/host_tools/brotli_tables.cpp)
target_include_directories(brotli_tables PRIVATE ${ZELVON_ROOT})
target_link_libraries(brotli_tables PRIVATE PkgConfig::BROTLIDEC PkgConfig::BROTLICOMMON zelvon_warnings)

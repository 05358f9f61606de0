# The generators that run during the build, always built for the machine that builds.
# Included by the root CMakeLists.txt (native builds) and by tools/host_tools (the host
# half of a cross build). ZELVON_ROOT is the source tree.
add_library(zelvon_asset_build STATIC ${ZELVON_ROOT}/tools/asset_gen/asset_build.cpp)
target_include_directories(zelvon_asset_build PUBLIC ${ZELVON_ROOT})
target_link_libraries(zelvon_asset_build PUBLIC PkgConfig::BROTLIENC Threads::Threads OpenSSL::Crypto PRIVATE zelvon_warnings)
add_executable(asset_gen ${ZELVON_ROOT}/tools/asset_gen/asset_gen.cpp)
target_link_libraries(asset_gen PRIVATE zelvon_asset_build zelvon_warnings)
# The program's icon file, drawn from the brand image (the Windows build's resources).
add_executable(icon_gen ${ZELVON_ROOT}/tools/icon_gen/icon_gen.cpp)
target_link_libraries(icon_gen PRIVATE zelvon_warnings)

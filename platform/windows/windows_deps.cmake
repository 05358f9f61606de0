# What a cross build for Windows stands on, from the root CMakeLists.txt before the
# shell's targets: the header-only JSON library of the host, the generators built for
# the host, and the WebView2 SDK.

# nlohmann/json is header-only; only its own folder of the host's headers is put on
# the include path, never the host's whole include folder.
find_path(ZELVON_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ZELVON_HOST_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found (nlohmann-json3-dev)")
endif()
set(ZELVON_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ZELVON_HOST_HEADERS})
file(CREATE_LINK ${ZELVON_HOST_JSON_INCLUDE}/nlohmann ${ZELVON_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ZELVON_HOST_HEADERS}
  INTERFACE_INCLUDE_DIRECTORIES ${ZELVON_HOST_HEADERS})

# The generators, configured and built with the host's compiler.
include(ExternalProject)
set(ZELVON_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(ZELVON_HOST_ASSET_GEN ${ZELVON_HOST_TOOLS_DIR}/asset_gen)
set(ZELVON_HOST_ICON_GEN ${ZELVON_HOST_TOOLS_DIR}/icon_gen)
ExternalProject_Add(zelvon_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/host_tools
  BINARY_DIR ${ZELVON_HOST_TOOLS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo
  CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:STRING=
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${ZELVON_HOST_ASSET_GEN} ${ZELVON_HOST_ICON_GEN})
set(ZELVON_HOST_TOOLS_TARGET zelvon_host_tools)

# zelvon_fetched(VAR SCRIPT WHAT): VAR, unless given, is the folder SCRIPT prints once it has
# fetched WHAT into a cache outside the sources; kept in the cache.
function(zelvon_fetched var script what)
  if(${var})
    return()
  endif()
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/${script}
    OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} could not be fetched (see above)")
  endif()
  set(${var} ${folder} CACHE PATH "${what}")
endfunction()

# The WebView2 SDK (tools/webview2-sdk).
zelvon_fetched(ZELVON_WEBVIEW2_SDK tools/webview2-sdk/fetch.sh "The WebView2 SDK")
if(NOT EXISTS ${ZELVON_WEBVIEW2_SDK}/build/native/include/WebView2.h)
  message(FATAL_ERROR "${ZELVON_WEBVIEW2_SDK} holds no build/native/include/WebView2.h")
endif()
# WebView2.h includes "EventToken.h"; mingw-w64 spells it in lower case.
set(ZELVON_WEBVIEW2_SHIM ${CMAKE_BINARY_DIR}/webview2-shim)
file(WRITE ${ZELVON_WEBVIEW2_SHIM}/EventToken.h "#include <eventtoken.h>\n")
add_library(zelvon_webview2_sdk INTERFACE)
target_include_directories(zelvon_webview2_sdk SYSTEM INTERFACE ${ZELVON_WEBVIEW2_SDK}/build/native/include
  ${ZELVON_WEBVIEW2_SHIM})
set(ZELVON_WEBVIEW2_LOADER ${ZELVON_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)

# Brotli's decoder for the embedded assets, built from its source (tools/brotli-source,
# checked against its pinned SHA-256 there) with the cross compiler. It is another
# project's code: built without the project's warnings.
zelvon_fetched(ZELVON_BROTLI_SOURCE tools/brotli-source/fetch.sh "Brotli's source")
enable_language(C)
file(GLOB ZELVON_BROTLIDEC_SOURCES ${ZELVON_BROTLI_SOURCE}/c/common/*.c ${ZELVON_BROTLI_SOURCE}/c/dec/*.c)
if(NOT ZELVON_BROTLIDEC_SOURCES)
  message(FATAL_ERROR "${ZELVON_BROTLI_SOURCE} holds no Brotli decoder sources")
endif()
add_library(zelvon_brotlidec STATIC ${ZELVON_BROTLIDEC_SOURCES})
target_include_directories(zelvon_brotlidec SYSTEM PUBLIC ${ZELVON_BROTLI_SOURCE}/c/include)
add_library(PkgConfig::BROTLIDEC ALIAS zelvon_brotlidec)

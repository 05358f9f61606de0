# The Windows backend (Win32 + WebView2), cross-built with mingw-w64; included from the
# root CMakeLists.txt when the toolchain targets Windows. Builds the program and the
# Windows harness only.
file(GLOB ZELVON_WINDOWS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/windows/*.cpp)
# The updater's POSIX part has its Windows counterpart here (updater_win.cpp).
list(FILTER ZELVON_PLATFORM_COMMON_SOURCES EXCLUDE REGEX ".*/common/updater_posix\\.cpp$")
# The system's own messages for error codes come from FormatMessageW (os_error.cpp here).
list(FILTER ZELVON_PLATFORM_COMMON_SOURCES EXCLUDE REGEX ".*/common/os_error\\.cpp$")
add_library(zelvon_platform_windows STATIC ${ZELVON_WINDOWS_SOURCES} ${ZELVON_PLATFORM_COMMON_SOURCES})
target_include_directories(zelvon_platform_windows PUBLIC ${CMAKE_SOURCE_DIR})
# Windows 10 APIs (per-monitor DPI); Unicode entry points throughout.
target_compile_definitions(zelvon_platform_windows PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
  NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(zelvon_platform_windows PUBLIC zelvon_platform_api
  PRIVATE zelvon_webview2_sdk zelvon_warnings
  INTERFACE gcrypt gpg-error user32 gdi32 dwmapi shcore shlwapi shell32 ole32 oleaut32 uuid advapi32 wtsapi32 winhttp crypt32
  comctl32 version ws2_32)

# The program's resources: the icon drawn from the brand image, the version and product
# texts of the application context, and the application manifest.
enable_language(RC)
set(ZELVON_ICON ${CMAKE_BINARY_DIR}/resources/zelvon.ico)
set(ZELVON_MANIFEST ${CMAKE_BINARY_DIR}/resources/zelvon.manifest)
add_custom_command(OUTPUT ${ZELVON_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
  COMMAND ${ZELVON_HOST_ICON_GEN} ${CMAKE_SOURCE_DIR}/web/assets/public/favicon.svg ${ZELVON_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/web/assets/public/favicon.svg ${ZELVON_HOST_TOOLS_TARGET}
  VERBATIM)
add_custom_target(zelvon_icon DEPENDS ${ZELVON_ICON})
function(zelvon_context_text var file name)
  file(STRINGS ${CMAKE_SOURCE_DIR}/shell/context/${file} line REGEX "${name} = \"")
  string(REGEX REPLACE ".*${name} = \"([^\"]*)\".*" "\\1" value "${line}")
  if(value STREQUAL "" OR value STREQUAL "${line}")
    message(FATAL_ERROR "${name} not found in shell/context/${file}")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
zelvon_context_text(ZELVON_VERSION config.hpp VERSION)
zelvon_context_text(ZELVON_PRODUCT_NAME config.hpp PRODUCT_NAME)
zelvon_context_text(ZELVON_IDENTIFIER config.hpp IDENTIFIER)
zelvon_context_text(ZELVON_AUTHORS config.cpp kAuthors)
zelvon_context_text(ZELVON_DESCRIPTION config.cpp kDescription)
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _zelvon_semver "${ZELVON_VERSION}")
set(ZELVON_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(ZELVON_VERSION_DOTTED "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
set(ZELVON_MANIFEST_NAME "${ZELVON_IDENTIFIER}")
configure_file(${CMAKE_SOURCE_DIR}/platform/windows/zelvon.manifest.in ${ZELVON_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/platform/windows/zelvon.rc.in ${CMAKE_BINARY_DIR}/resources/zelvon.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/resources/zelvon.rc PROPERTIES
  OBJECT_DEPENDS "${ZELVON_ICON};${ZELVON_MANIFEST}")

add_executable(zelvon WIN32 ${CMAKE_SOURCE_DIR}/shell/main.cpp ${CMAKE_BINARY_DIR}/resources/zelvon.rc)
add_dependencies(zelvon zelvon_icon)
target_link_libraries(zelvon PRIVATE zelvon_shell zelvon_platform_windows zelvon_warnings)
# What ships carries no debugging information (the build tree's objects keep it).
target_link_options(zelvon PRIVATE -s)
# The loader is looked up beside the program at run time.
add_custom_command(TARGET zelvon POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZELVON_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:zelvon>/WebView2Loader.dll
  VERBATIM)

# The backend on its own, with hand-made windows, and a plain edit control to paste into,
# for the Windows desktop test under Wine.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/harness.cpp)
  add_executable(zelvon_windows_harness ${CMAKE_SOURCE_DIR}/tests/windows/harness.cpp)
  target_link_libraries(zelvon_windows_harness PRIVATE zelvon_shell zelvon_platform_windows zelvon_warnings)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/edit_target.cpp)
  add_executable(zelvon_edit_target WIN32 ${CMAKE_SOURCE_DIR}/tests/windows/edit_target.cpp)
  target_compile_definitions(zelvon_edit_target PRIVATE UNICODE _UNICODE)
  target_link_libraries(zelvon_edit_target PRIVATE user32 gdi32 zelvon_warnings)
endif()
# A stand-in for the WebView2 runtime, which Wine lacks: the Windows test puts it beside a
# copy of the program as WebView2Loader.dll, so that the program runs with its web views.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/webview2_standin.cpp)
  add_library(zelvon_webview2_standin SHARED ${CMAKE_SOURCE_DIR}/tests/windows/webview2_standin.cpp)
  set_target_properties(zelvon_webview2_standin PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/webview2-standin)
  target_compile_definitions(zelvon_webview2_standin PRIVATE UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  target_link_libraries(zelvon_webview2_standin PRIVATE zelvon_webview2_sdk nlohmann_json::nlohmann_json zelvon_warnings
    ole32 shell32 user32 uuid)
  target_link_options(zelvon_webview2_standin PRIVATE -s -static -static-libgcc -static-libstdc++)
endif()

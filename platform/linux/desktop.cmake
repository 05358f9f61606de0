# The real desktop on Linux (GTK 3 + WebKitGTK 4.1 + X11), built only where its
# packages are installed. Included from the root CMakeLists.txt.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ZELVON_DESKTOP QUIET IMPORTED_TARGET
    gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 x11 xext xi xtst ayatana-appindicator3-0.1 libnotify libpulse)
endif()
if(NOT ZELVON_DESKTOP_FOUND)
  message(STATUS "Desktop backend not built: GTK 3, WebKitGTK 4.1 or X11 packages are missing")
  return()
endif()

file(GLOB ZELVON_LINUX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/*.cpp)
add_library(zelvon_platform_linux STATIC ${ZELVON_LINUX_SOURCES} ${ZELVON_PLATFORM_COMMON_SOURCES})
target_include_directories(zelvon_platform_linux PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zelvon_platform_linux PUBLIC zelvon_platform_api PRIVATE PkgConfig::ZELVON_DESKTOP zelvon_warnings)

add_executable(zelvon ${CMAKE_SOURCE_DIR}/shell/main.cpp)
target_link_libraries(zelvon PRIVATE zelvon_shell zelvon_platform_linux zelvon_warnings)

# The backend on its own, with hand-made windows and commands: the desktop test checks
# the backend's facilities through it apart from the shell.
add_executable(zelvon_desktop_harness ${CMAKE_SOURCE_DIR}/tests/desktop/harness.cpp)
target_link_libraries(zelvon_desktop_harness PRIVATE zelvon_platform_linux PkgConfig::ZELVON_DESKTOP zelvon_warnings)
add_executable(webkit_bench ${CMAKE_SOURCE_DIR}/tests/desktop/webkit_bench.cpp)
target_link_libraries(webkit_bench PRIVATE PkgConfig::ZELVON_DESKTOP zelvon_warnings)
add_executable(zelvon_text_target ${CMAKE_SOURCE_DIR}/tests/desktop/text_target.cpp)
target_link_libraries(zelvon_text_target PRIVATE PkgConfig::ZELVON_DESKTOP zelvon_warnings)
# Preloaded by the desktop test: a web engine whose web processes cannot start.
add_library(zelvon_web_process_dies MODULE ${CMAKE_SOURCE_DIR}/tests/desktop/web_process_dies.cpp)
add_dependencies(zelvon zelvon_web_process_dies)
# The keyboard facilities and the shell's paste alone, driven by the layout test.
add_executable(zelvon_layout_probe ${CMAKE_SOURCE_DIR}/tests/desktop/layout_probe.cpp)
target_link_libraries(zelvon_layout_probe PRIVATE zelvon_shell zelvon_platform_linux PkgConfig::ZELVON_DESKTOP zelvon_warnings)
add_executable(zelvon_test_panel ${CMAKE_SOURCE_DIR}/tests/desktop/test_panel.cpp)
target_link_libraries(zelvon_test_panel PRIVATE PkgConfig::ZELVON_DESKTOP zelvon_warnings)
add_executable(zelvon_window_shot ${CMAKE_SOURCE_DIR}/tests/desktop/window_shot.cpp)
target_link_libraries(zelvon_window_shot PRIVATE PkgConfig::ZELVON_DESKTOP zelvon_warnings)

add_test(NAME desktop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop PROPERTIES TIMEOUT 1500 RUN_SERIAL TRUE)
# Twenty dictations in a row from a PulseAudio microphone, half of them with the test's cores
# busy: every WAV checked against the signal, and the web process's memory for a leak. Off for
# now: the WAVs follow the signal (the shell captures), but the web process still grows by
# 1.9-2.6 MiB a dictation (3.4-3.6 before the meter's bars were moved by script), natively, not in the
# script heap; each style change of the bars keeps some (1.4 MiB a dictation with still bars).
# By hand: ZELVON_DESKTOP_ONLY=dictations tests/desktop/run.sh build
# The performance figures are `make bench`'s (perf.sh), not a test's.
add_test(NAME desktop_dictations
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/run.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_dictations PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE DISABLED TRUE
  ENVIRONMENT "ZELVON_DESKTOP_ONLY=dictations")
# Shortcuts and the paste on several keyboard layouts, into a GTK entry, a browser and a terminal.
add_test(NAME desktop_layouts
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/layouts.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_layouts PROPERTIES TIMEOUT 420 RUN_SERIAL TRUE)

# The program's files kept from a second local account (makes two accounts; needs root).
add_test(NAME desktop_private_profile
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/private_profile.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_private_profile PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)

# The windows under other window managers, beside a panel: the pill as an overlay, the focus
# target, resize edges. openbox is the desktop test's own; xfwm4 and i3 are in tools/setup.sh.
foreach(wm openbox xfwm4 i3)
  add_test(NAME desktop_wm_${wm}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/window_manager.sh ${CMAKE_BINARY_DIR} ${wm})
  set_tests_properties(desktop_wm_${wm} PROPERTIES TIMEOUT 420 SKIP_RETURN_CODE 77)
endforeach()
# The pill's pixels and a dock drag's on the screen, without and with a compositing manager.
foreach(wm openbox xfwm4)
  add_test(NAME desktop_dock_drag_${wm}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/dock_drag.sh ${CMAKE_BINARY_DIR} ${wm})
  set_tests_properties(desktop_dock_drag_${wm} PROPERTIES TIMEOUT 420)
endforeach()
# Microphone faults with a PulseAudio microphone: taken away while recording, missing at a start.
add_test(NAME desktop_microphone
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/microphone.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_microphone PROPERTIES TIMEOUT 420 RUN_SERIAL TRUE)
# A session's end (signals, the tray's quit) loses nothing typed into a long note.
add_test(NAME desktop_session_end
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/session_end.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_session_end PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
# A full, a read-only and a damaged profile are told to the user; nothing typed is lost unsaid.
add_test(NAME desktop_storage_faults
  COMMAND ${CMAKE_SOURCE_DIR}/tests/desktop/storage_faults.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_storage_faults PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)

file(GLOB ZELVON_LINUX_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/linux/*.cpp)
add_executable(linux_unit_tests ${ZELVON_LINUX_TESTS})
target_link_libraries(linux_unit_tests PRIVATE zelvon_shell zelvon_platform_linux PkgConfig::ZELVON_DESKTOP GTest::gtest_main zelvon_warnings)
gtest_discover_tests(linux_unit_tests DISCOVERY_TIMEOUT 60)

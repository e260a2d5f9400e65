# The Windows build (MinGW-w64, tests under wine): the source folders of cmake/SourceFolders.cmake
# that build for Windows, each with the tests of its folder under tests/. Without the WebView2
# SDK that leaves out the window and the rest of the program; with it, the program's folders
# are tested under wine against the fake platform (tests/fake_platform) like on Linux, and the
# program's start-up in tests/windows.
include(WebView2Sdk)
velmo_folders_of_this_build(_source_folders _test_folders)
foreach(folder ${_source_folders})
  add_subdirectory(src/${folder})
endforeach()
if(VELMO_HAVE_WEBVIEW2)
  add_subdirectory(config)
  add_executable(velmo-desktop WIN32 src/main.cpp $<TARGET_OBJECTS:velmo_windows_resources>)
  target_link_libraries(velmo-desktop PRIVATE velmo_lib velmo_framework_updater velmo_framework_win32_webview2
                                              velmo_framework_win32 velmo_audio_wasapi)
  # The loader ships beside the program.
  add_custom_command(TARGET velmo-desktop PRE_LINK COMMAND ${CMAKE_COMMAND} -E copy_if_different
                                                           ${VELMO_WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:velmo-desktop>)
endif()
add_subdirectory(packaging/windows)
if(VELMO_BUILD_TESTS)
  add_subdirectory(tests)
endif()

# Every test that runs under wine needs the fixture "wine": before them the state of the
# home folder is noted, after them it is checked that wine added nothing to it.
if(VELMO_BUILD_TESTS)
  set(_home_state ${CMAKE_BINARY_DIR}/wine-home-state.txt)
  add_test(NAME wine-home-record COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-home-check.sh record ${_home_state})
  add_test(NAME wine-home-untouched COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-home-check.sh check ${_home_state})
  set_tests_properties(wine-home-record PROPERTIES FIXTURES_SETUP wine LABELS unit)
  set_tests_properties(wine-home-untouched PROPERTIES FIXTURES_CLEANUP wine LABELS unit)
endif()

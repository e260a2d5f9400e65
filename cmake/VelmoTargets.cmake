# One static library per source folder, built from every .cpp file in it. A folder that
# holds only headers so far becomes an interface library with the same name.
#
# A library exposes only its own headers: its include directory in the build tree holds
# links to the headers of its folder, at the path they are included by ("framework/app.h"),
# so a library's code reaches the headers of exactly itself and the libraries it links, and
# a header of a folder it does not depend on does not compile. Only the libraries named
# BUILD_SETTINGS (the product's) see the generated build settings. SOURCES adds files of
# sub-folders, such as a seam's platform half; EXCLUDE names files of the folder that another
# library compiles and exposes nothing of (support/win32's halves of support's seams).
function(velmo_library name)
  cmake_parse_arguments(ARG "BUILD_SETTINGS" "" "DEPS;PRIVATE_DEPS;SOURCES;EXCLUDE" ${ARGN})
  list(TRANSFORM ARG_EXCLUDE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_dir ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${include_dir})
  file(MAKE_DIRECTORY ${include_dir}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM headers ${ARG_EXCLUDE})
  endif()
  foreach(header ${headers})
    get_filename_component(file_name ${header} NAME)
    file(CREATE_LINK ${header} ${include_dir}/${folder}/${file_name} SYMBOLIC)
  endforeach()
  set(include_dirs ${include_dir})
  if(ARG_BUILD_SETTINGS)
    list(APPEND include_dirs ${VELMO_GENERATED_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  list(APPEND sources ${ARG_SOURCES})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${include_dirs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_dirs})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# GTK, GLib, Mesa and PulseAudio keep state in the user's folders (recently used files,
# settings, shader caches, cookies); tests that run on this machine get folders of their own
# in the build tree, so they leave nothing in the home folder.
set(_test_home ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${_test_home}/.config ${_test_home}/.cache ${_test_home}/.local/share ${_test_home}/.local/state)
set(VELMO_TEST_HOME_ENVIRONMENT
    "HOME=${_test_home};XDG_CONFIG_HOME=${_test_home}/.config;XDG_CACHE_HOME=${_test_home}/.cache;XDG_DATA_HOME=${_test_home}/.local/share;XDG_STATE_HOME=${_test_home}/.local/state")

# A GoogleTest executable from every *_test.cpp file in the calling folder, or from the
# SOURCES named.
function(velmo_unit_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${VELMO_GENERATED_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(labels unit ${ARG_LABELS})
  # gtest_discover_tests flattens PROPERTIES, so a list of labels would reach ctest as
  # stray property names; the labels are set by a script that runs after the discovered
  # tests are defined.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  # Under wine too: a new prefix links its user folders to those found in the home folder.
  set(fixtures " ENVIRONMENT \"${VELMO_TEST_HOME_ENVIRONMENT}\"")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND fixtures " FIXTURES_REQUIRED wine")  # see WindowsBuild.cmake
  endif()
  file(WRITE ${label_script}
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"${fixtures})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# A fuzz target: with VELMO_FUZZ (clang) a libFuzzer binary; otherwise a plain program
# that replays the seed inputs, registered as a test so every build exercises it.
function(velmo_fuzz_target name source)
  cmake_parse_arguments(ARG "" "SEEDS" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${VELMO_GENERATED_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(VELMO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(ARG_SEEDS)
      add_test(NAME fuzz-replay.${name} COMMAND ${name} ${ARG_SEEDS})
      set_tests_properties(fuzz-replay.${name} PROPERTIES LABELS "unit;fuzz")
    endif()
  endif()
endfunction()

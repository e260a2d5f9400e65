# The dependencies of the Windows build. libsodium has no MinGW-w64 package in Debian:
# scripts/windows-deps.sh cross-builds it from Debian's source package into a cache outside
# the tree (once per machine and version) and names the folder. The
# header-only nlohmann-json is used from its Debian package's headers, copied into the build
# tree so that no Linux include folder reaches the cross compiler. GoogleTest is built here
# from Debian's googletest sources.
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh
  OUTPUT_VARIABLE VELMO_WINDOWS_DEPS_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _deps_result)
if(NOT _deps_result EQUAL 0 OR NOT IS_DIRECTORY "${VELMO_WINDOWS_DEPS_PREFIX}")
  message(FATAL_ERROR "scripts/windows-deps.sh could not build the Windows dependencies")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${VELMO_WINDOWS_DEPS_PREFIX})

find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} "${VELMO_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
pkg_check_modules(LIBSODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(Threads REQUIRED)

set(_json_dir ${CMAKE_BINARY_DIR}/third-party/nlohmann-json/include)
find_file(VELMO_NLOHMANN_JSON_HEADER nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
get_filename_component(_json_source ${VELMO_NLOHMANN_JSON_HEADER} DIRECTORY)
file(COPY ${_json_source} DESTINATION ${_json_dir})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_json_dir})

if(VELMO_BUILD_TESTS)
  set(VELMO_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELMO_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/third-party/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Not held to the project's warning flags.
  foreach(_gtest_target gtest gtest_main gmock gmock_main)
    set_property(TARGET ${_gtest_target} PROPERTY COMPILE_OPTIONS -w)
  endforeach()
  include(GoogleTest)
endif()

# The WebView2 SDK's native files (header and loader DLL), outside the tree: on a Windows
# developer's machine from the NuGet package Microsoft.Web.WebView2, here from a folder
# beside the repository. The build makes MinGW's import library for the loader from the
# DLL itself and a small header shim, both in the build tree. The loader is imported late
# (a delay-load import library): a program whose loader is missing still starts and says so
# (framework/win32/webview2/runtime.cpp loads it before its first call). When the folder is missing,
# VELMO_HAVE_WEBVIEW2 is OFF and everything except the window is built.
set(VELMO_WEBVIEW2_SDK_DIR "${PROJECT_SOURCE_DIR}/../shared/webview2-sdk"
    CACHE PATH "folder with the WebView2 SDK's native files (include/WebView2.h, x64/WebView2Loader.dll)")

set(VELMO_HAVE_WEBVIEW2 OFF)
set(_sdk "${VELMO_WEBVIEW2_SDK_DIR}")
if(NOT EXISTS "${_sdk}/include/WebView2.h" OR NOT EXISTS "${_sdk}/x64/WebView2Loader.dll")
  message(WARNING "No WebView2 SDK in VELMO_WEBVIEW2_SDK_DIR (${_sdk}): the Windows build leaves out the "
                  "webview window and velmo-desktop.exe; everything else is built and tested.")
  return()
endif()
find_program(VELMO_GENDEF gendef REQUIRED)
find_program(VELMO_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool REQUIRED)

set(_out ${CMAKE_BINARY_DIR}/third-party/webview2)
file(MAKE_DIRECTORY ${_out}/include)
# The header includes <EventToken.h>; MinGW-w64 ships that file as eventtoken.h.
file(WRITE ${_out}/include/EventToken.h "#include <eventtoken.h>\n")

set(VELMO_WEBVIEW2_LOADER_DLL "${_sdk}/x64/WebView2Loader.dll")
add_custom_command(
  OUTPUT ${_out}/libWebView2Loader.delay.a
  COMMAND ${VELMO_GENDEF} ${VELMO_WEBVIEW2_LOADER_DLL}
  COMMAND ${VELMO_DLLTOOL} -d WebView2Loader.def -D WebView2Loader.dll -y libWebView2Loader.delay.a
  DEPENDS ${VELMO_WEBVIEW2_LOADER_DLL}
  WORKING_DIRECTORY ${_out}
  COMMENT "Import library for WebView2Loader.dll"
  VERBATIM)
add_custom_target(velmo_webview2_import_library DEPENDS ${_out}/libWebView2Loader.delay.a)

add_library(velmo_webview2_sdk INTERFACE)
target_include_directories(velmo_webview2_sdk SYSTEM INTERFACE ${_out}/include ${_sdk}/include)
target_link_libraries(velmo_webview2_sdk INTERFACE ${_out}/libWebView2Loader.delay.a delayimp)
# The header's pragmas are MSVC's.
target_compile_options(velmo_webview2_sdk INTERFACE -Wno-unknown-pragmas)
add_dependencies(velmo_webview2_sdk velmo_webview2_import_library)
# The runtime version the SDK was made for, which the environment options name.
file(STRINGS "${_sdk}/include/WebView2EnvironmentOptions.h" _target REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" VELMO_WEBVIEW2_TARGET_VERSION "${_target}")
if(NOT VELMO_WEBVIEW2_TARGET_VERSION)
  message(FATAL_ERROR "no runtime version in ${_sdk}/include/WebView2EnvironmentOptions.h")
endif()
set(VELMO_HAVE_WEBVIEW2 ON)

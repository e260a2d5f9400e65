# The folders of the tree, for the Linux build and the Windows build alike: every source folder
# under src/ in the order it is added, each tested by the folder of the same path under tests/
# (when there is one), and the test folders that are no source folder's (TESTS_ONLY). What a
# folder says of itself decides whether this build takes it:
#   BACKEND gtk|win32           only with that backend of the framework (VELMO_BACKEND)
#   CAPTURE pulse|wasapi        only with that backend of the capture component (VELMO_CAPTURE_BACKEND)
#   WINDOWS_NEEDS_WEBVIEW2_SDK  on Windows, only with the WebView2 SDK (VELMO_HAVE_WEBVIEW2)
#   TESTS_ON gtk|win32          its tests folder only with that backend; the other tests it elsewhere
# A folder that says none of these is portable: both builds take it and its tests.
#
#   velmo_folders_of_this_build(<sources> <tests>) sets <sources> to the source folders this
#   build adds (paths under src/) and <tests> to the folders of tests/ it adds, in order.
macro(_velmo_folder folder)
  cmake_parse_arguments(_velmo_folder "TESTS_ONLY;WINDOWS_NEEDS_WEBVIEW2_SDK" "BACKEND;CAPTURE;TESTS_ON" "" ${ARGN})
  set(_velmo_folder_taken ON)
  if(_velmo_folder_BACKEND AND NOT _velmo_folder_BACKEND STREQUAL VELMO_BACKEND)
    set(_velmo_folder_taken OFF)
  endif()
  if(_velmo_folder_CAPTURE AND NOT _velmo_folder_CAPTURE STREQUAL VELMO_CAPTURE_BACKEND)
    set(_velmo_folder_taken OFF)
  endif()
  if(_velmo_folder_WINDOWS_NEEDS_WEBVIEW2_SDK AND VELMO_BACKEND STREQUAL "win32" AND NOT VELMO_HAVE_WEBVIEW2)
    set(_velmo_folder_taken OFF)
  endif()
  if(_velmo_folder_taken)
    if(NOT _velmo_folder_TESTS_ONLY)
      list(APPEND sources ${folder})
    endif()
    if(NOT _velmo_folder_TESTS_ON OR _velmo_folder_TESTS_ON STREQUAL VELMO_BACKEND)
      list(APPEND tests ${folder})
    endif()
  endif()
endmacro()

function(velmo_folders_of_this_build sources_out tests_out)
  set(sources)
  set(tests)
  # The fake platform that the product's unit tests link in place of a backend.
  _velmo_folder(fake_platform TESTS_ONLY WINDOWS_NEEDS_WEBVIEW2_SDK)
  # The portable libraries, each followed by the platform's halves or backends of it.
  _velmo_folder(support)
  _velmo_folder(support/url)
  _velmo_folder(support/win32 BACKEND win32)
  _velmo_folder(framework)
  _velmo_folder(framework/ipc)
  _velmo_folder(framework/gtk BACKEND gtk)
  # On Windows the updater is tested without its plug-in and under wine, by the next folder,
  # which also starts the release server fixture that tests/updates uses there.
  _velmo_folder(framework/updater WINDOWS_NEEDS_WEBVIEW2_SDK TESTS_ON gtk)
  _velmo_folder(framework/updater/win32 TESTS_ONLY BACKEND win32)
  _velmo_folder(audio)
  _velmo_folder(audio/pulse CAPTURE pulse)
  _velmo_folder(audio/wasapi CAPTURE wasapi)
  _velmo_folder(framework/win32 BACKEND win32)
  _velmo_folder(framework/win32/webview2 BACKEND win32 WINDOWS_NEEDS_WEBVIEW2_SDK)
  _velmo_folder(resources BACKEND win32)
  # The product, which on Windows is built only for the program (with the window).
  _velmo_folder(hearing WINDOWS_NEEDS_WEBVIEW2_SDK)
  _velmo_folder(browser_sign_in WINDOWS_NEEDS_WEBVIEW2_SDK)
  _velmo_folder(share_notes WINDOWS_NEEDS_WEBVIEW2_SDK)
  _velmo_folder(updates WINDOWS_NEEDS_WEBVIEW2_SDK)
  _velmo_folder(lib WINDOWS_NEEDS_WEBVIEW2_SDK)
  # The program as a whole: its start-up under wine, end-to-end on Linux, and its packages.
  _velmo_folder(windows TESTS_ONLY BACKEND win32 WINDOWS_NEEDS_WEBVIEW2_SDK)
  _velmo_folder(e2e TESTS_ONLY BACKEND gtk)
  _velmo_folder(packaging TESTS_ONLY BACKEND gtk)
  _velmo_folder(packaging/windows TESTS_ONLY BACKEND win32)
  set(${sources_out} ${sources} PARENT_SCOPE)
  set(${tests_out} ${tests} PARENT_SCOPE)
endfunction()

# The loopback listener's handling of one connection: the request line as a peer sends it.
# The sign-in library carries the fuzzer's coverage instrumentation, so the fuzzer sees the
# paths it takes through the code under test.
if(VELMO_FUZZ)
  target_compile_options(velmo_browser_sign_in PRIVATE -fsanitize=fuzzer-no-link)
endif()
velmo_fuzz_target(request_line_fuzz ${CMAKE_CURRENT_LIST_DIR}/request_line_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/request_line
  LIBS velmo_browser_sign_in)

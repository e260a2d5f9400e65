# The loopback listener's handling of one connection: the request line as a peer sends it.
velmo_fuzz_target(request_line_fuzz ${CMAKE_CURRENT_LIST_DIR}/request_line_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/request_line
  LIBS velmo_browser_sign_in)

# The page protocol: a call's arguments as a page posts them, and a channel's messages on
# their way to the page (streamed bodies and batch reads over the hub). The protocol and
# framework libraries carry the fuzzer's coverage instrumentation.
if(VELMO_FUZZ)
  target_compile_options(velmo_framework_ipc PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(velmo_framework PRIVATE -fsanitize=fuzzer-no-link)
endif()
velmo_fuzz_target(call_arguments_fuzz ${CMAKE_CURRENT_LIST_DIR}/call_arguments_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/call_arguments
  LIBS velmo_framework_ipc)
velmo_fuzz_target(channel_stream_fuzz ${CMAKE_CURRENT_LIST_DIR}/channel_stream_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/channel_stream
  LIBS velmo_framework_ipc)
# The tests' UI thread, whose queued jobs the target runs when its input says so.
target_include_directories(channel_stream_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)

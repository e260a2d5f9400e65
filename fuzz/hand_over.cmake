# The running instance's reading of the hand-over a second start sends (Windows): the
# message's decoding is portable, so it is compiled into the target here as it stands, with
# the fuzzer's coverage instrumentation, and followed by the deep-link rule the running
# instance applies to the handed-over command line.
set(hand_over_message_source ${PROJECT_SOURCE_DIR}/src/framework/win32/hand_over_message.cpp)
velmo_fuzz_target(hand_over_fuzz ${CMAKE_CURRENT_LIST_DIR}/hand_over_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/hand_over
  LIBS velmo_lib)
target_sources(hand_over_fuzz PRIVATE ${hand_over_message_source})

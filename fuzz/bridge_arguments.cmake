# The product commands' decoding of each command's arguments, on the shell tests' small
# application. The commands' file and the framework's argument decoding carry the fuzzer's
# coverage instrumentation.
if(VELMO_FUZZ)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/lib/command_bridge.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/src/lib
                              PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/framework/command_arguments.cpp
                              DIRECTORY ${PROJECT_SOURCE_DIR}/src/framework
                              PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()
velmo_fuzz_target(bridge_arguments_fuzz ${CMAKE_CURRENT_LIST_DIR}/bridge_arguments_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/bridge_arguments
  LIBS velmo_lib velmo_fake_platform velmo_framework_ipc)
target_include_directories(bridge_arguments_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)

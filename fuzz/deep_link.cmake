# The deep-link rule. The file that holds it carries the fuzzer's coverage instrumentation,
# so the fuzzer sees the paths it takes.
if(VELMO_FUZZ)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/lib/device_app.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/src/lib
                              PROPERTIES COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()
velmo_fuzz_target(deep_link_fuzz ${CMAKE_CURRENT_LIST_DIR}/deep_link_fuzz.cpp
                  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/deep_link LIBS velmo_lib)

velmo_fuzz_target(url_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/url_fuzz.cpp SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/url LIBS velmo_url)
if(VELMO_FUZZ)
  # Coverage feedback from the parser itself, not only from the fuzz entry point.
  target_compile_options(velmo_url PRIVATE -fsanitize=fuzzer-no-link)
endif()

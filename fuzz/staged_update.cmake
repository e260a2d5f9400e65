# The start-up reading of a staged-update file: split at the first LF, the manifest as JSON,
# and the updater's reading of that manifest.
velmo_fuzz_target(staged_update_fuzz ${CMAKE_CURRENT_LIST_DIR}/staged_update_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/staged_update
  LIBS velmo_updates velmo_framework_updater PkgConfig::LIBSODIUM)
if(VELMO_FUZZ)
  target_compile_options(velmo_updates PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(velmo_framework_updater PRIVATE -fsanitize=fuzzer-no-link)
endif()

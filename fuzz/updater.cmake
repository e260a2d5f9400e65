# The start-up reading of a staged-update file: split at the first LF, the manifest as JSON,
# the updater's reading of that manifest and the check of the package's signature against
# the fuzz key (test data in fuzz/updater_key/, passed in as the configuration would
# pass a key). And the update client's reading of a release server's responses.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/updater_key/minisign.pub updater_key REGEX "^RW")
velmo_fuzz_target(staged_update_fuzz ${CMAKE_CURRENT_LIST_DIR}/staged_update_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/staged_update
  LIBS velmo_updates velmo_framework_updater PkgConfig::LIBSODIUM)
velmo_fuzz_target(update_response_fuzz ${CMAKE_CURRENT_LIST_DIR}/update_response_fuzz.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/update_response
  LIBS velmo_framework_updater velmo_support PkgConfig::LIBSODIUM)
foreach(target staged_update_fuzz update_response_fuzz)
  target_compile_definitions(${target} PRIVATE VELMO_FUZZ_UPDATER_KEY="${updater_key}")
endforeach()
if(VELMO_FUZZ)
  target_compile_options(velmo_updates PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(velmo_framework_updater PRIVATE -fsanitize=fuzzer-no-link)
endif()

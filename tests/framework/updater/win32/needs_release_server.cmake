# Every discovered test of this folder needs the release servers.
if(framework_updater_win32_test_TESTS)
  set_tests_properties(${framework_updater_win32_test_TESTS} PROPERTIES FIXTURES_REQUIRED "wine;release-server")
endif()

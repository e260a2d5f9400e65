# Under wine, every discovered test of this folder needs the release servers.
if(updates_test_TESTS)
  set_tests_properties(${updates_test_TESTS} PROPERTIES FIXTURES_REQUIRED "wine;release-server")
endif()

# What a test that uses release_test_support.h links and knows: cpp-httplib with OpenSSL,
# libsodium, and the development certificate and key that the build trusts.
function(velmo_release_test_support target)
  target_include_directories(${target} SYSTEM PRIVATE ${HTTPLIB_INCLUDE_DIR})
  find_library(VELMO_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
  target_link_libraries(${target} PRIVATE ${VELMO_HTTPLIB_LIBRARY} OpenSSL::SSL OpenSSL::Crypto PkgConfig::LIBSODIUM)
  target_compile_definitions(${target} PRIVATE VELMO_TEST_TLS_CERT="${VELMO_DEV_TRUSTED_CERT}"
                                               VELMO_TEST_TLS_KEY="${VELMO_DEV_TRUSTED_KEY}")
endfunction()

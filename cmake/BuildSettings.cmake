# The build settings: everything that configures the program is fixed here, at configure
# time, and compiled in. Nothing is read from the environment at run time.
set(VELMO_DEVICE_APP_ORIGIN "https://app.velmo.example" CACHE STRING "https origin of the device app")
set(VELMO_DOWNLOAD_HOST "downloads.velmo.example" CACHE STRING "host (and optional port) of the release server")
set(VELMO_APP_IDENTIFIER "com.velmo.desktop" CACHE STRING "reverse-domain application identifier")
set(VELMO_UPDATER_PUBKEY "" CACHE STRING "Base64 of the minisign public key text; empty turns in-app updates off")
set(VELMO_DEV_TRUSTED_CERT "" CACHE FILEPATH "PEM certificate trusted in addition to the system's (development only)")
option(VELMO_GENERATE_DEV_CERT "generate a development certificate for localhost into the build tree" OFF)
set(VELMO_GOOGLE_AUTH_HOST "accounts.google.com" CACHE STRING "host of the Google OAuth 2.0 authorization endpoint")
set(VELMO_MICROSOFT_AUTH_HOST "login.microsoftonline.com" CACHE STRING "host of the Microsoft identity platform v2.0 authorization endpoint")
# The release server's folder for this platform: the manifest is /download/<folder>/latest.json
# and packages come from under /download/<folder>/.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(VELMO_UPDATE_FOLDER "windows")
else()
  set(VELMO_UPDATE_FOLDER "linux")
endif()
set(VELMO_URL_CONFORMANCE_DIR "" CACHE PATH "folder with the URL Standard conformance data (urltestdata.json, toascii.json)")

# An absolute https origin: scheme, a host name or IPv4 address, an optional port; no path.
set(_host_re "([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*")
if(NOT VELMO_DEVICE_APP_ORIGIN MATCHES "^https://${_host_re}(:[0-9]+)?$")
  message(FATAL_ERROR "VELMO_DEVICE_APP_ORIGIN is \"${VELMO_DEVICE_APP_ORIGIN}\", which is not an absolute https origin "
                      "(https://host or https://host:port, nothing after the host or port)")
endif()
if(NOT VELMO_DOWNLOAD_HOST MATCHES "^${_host_re}(:[0-9]+)?$")
  message(FATAL_ERROR "VELMO_DOWNLOAD_HOST is \"${VELMO_DOWNLOAD_HOST}\", which is not a host with an optional port "
                      "(so https://${VELMO_DOWNLOAD_HOST} would not be an absolute https origin)")
endif()
foreach(_idp_host VELMO_GOOGLE_AUTH_HOST VELMO_MICROSOFT_AUTH_HOST)
  if(NOT ${_idp_host} MATCHES "^${_host_re}$")
    message(FATAL_ERROR "${_idp_host} is \"${${_idp_host}}\", which is not a host name")
  endif()
endforeach()
if(NOT VELMO_APP_IDENTIFIER MATCHES "^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z][A-Za-z0-9_-]*)+$")
  message(FATAL_ERROR "VELMO_APP_IDENTIFIER is \"${VELMO_APP_IDENTIFIER}\", which is not a reverse-domain identifier")
endif()

# The development certificate and its key are generated once per build tree, never committed.
if(VELMO_GENERATE_DEV_CERT AND VELMO_DEV_TRUSTED_CERT STREQUAL "")
  set(_tls_dir "${CMAKE_BINARY_DIR}/dev-tls")
  if(NOT EXISTS "${_tls_dir}/cert.pem")
    find_program(OPENSSL_TOOL openssl REQUIRED)
    file(MAKE_DIRECTORY "${_tls_dir}")
    execute_process(
      COMMAND ${OPENSSL_TOOL} req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
              -keyout "${_tls_dir}/key.pem" -out "${_tls_dir}/cert.pem"
              -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
              -addext "basicConstraints=critical,CA:TRUE"
      RESULT_VARIABLE _openssl_result OUTPUT_QUIET ERROR_VARIABLE _openssl_error)
    if(NOT _openssl_result EQUAL 0)
      message(FATAL_ERROR "could not generate the development certificate: ${_openssl_error}")
    endif()
  endif()
  set(VELMO_DEV_TRUSTED_CERT "${_tls_dir}/cert.pem" CACHE FILEPATH "" FORCE)
  set(VELMO_DEV_TRUSTED_KEY "${_tls_dir}/key.pem")
endif()

set(VELMO_DEV_TRUSTED_CERT_PEM "")
if(NOT VELMO_DEV_TRUSTED_CERT STREQUAL "")
  if(NOT EXISTS "${VELMO_DEV_TRUSTED_CERT}")
    message(FATAL_ERROR "VELMO_DEV_TRUSTED_CERT names \"${VELMO_DEV_TRUSTED_CERT}\", which does not exist")
  endif()
  file(READ "${VELMO_DEV_TRUSTED_CERT}" VELMO_DEV_TRUSTED_CERT_PEM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELMO_DEV_TRUSTED_CERT}")
endif()
if(NOT DEFINED VELMO_DEV_TRUSTED_KEY)
  get_filename_component(_cert_dir "${VELMO_DEV_TRUSTED_CERT}" DIRECTORY)
  set(VELMO_DEV_TRUSTED_KEY "${_cert_dir}/key.pem")
endif()

set(VELMO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in ${VELMO_GENERATED_DIR}/velmo/build_settings.h @ONLY)

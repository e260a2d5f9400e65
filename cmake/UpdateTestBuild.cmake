# What the update test builds share on every system: a key pair made for the build tree
# (never committed), whose public half the test builds' configuration trusts and whose
# secret half the tests sign their releases with, and that configuration itself.

# velmo_update_test_key(<dir-var> <pubkey-var>) sets <dir-var> to the key's folder
# (key.pub, key.sec) and <pubkey-var> to the Base64 of the public-key text; both are empty
# when the minisign or base64 tool is missing or the key cannot be made.
function(velmo_update_test_key dir_var pubkey_var)
  set(${dir_var} "" PARENT_SCOPE)
  set(${pubkey_var} "" PARENT_SCOPE)
  find_program(MINISIGN_TOOL minisign)
  find_program(BASE64_TOOL base64)
  if(NOT MINISIGN_TOOL OR NOT BASE64_TOOL)
    return()
  endif()
  set(key_dir ${CMAKE_BINARY_DIR}/update-test-key)
  if(NOT EXISTS ${key_dir}/key.pub)
    file(MAKE_DIRECTORY ${key_dir})
    execute_process(COMMAND ${MINISIGN_TOOL} -G -W -p ${key_dir}/key.pub -s ${key_dir}/key.sec
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(WARNING "could not make the update test key; no update test build")
      return()
    endif()
  endif()
  execute_process(COMMAND ${BASE64_TOOL} -w0 ${key_dir}/key.pub OUTPUT_VARIABLE pubkey)
  set(${dir_var} ${key_dir} PARENT_SCOPE)
  set(${pubkey_var} ${pubkey} PARENT_SCOPE)
endfunction()

# velmo_update_test_config(<target> <version> <pubkey>) makes the object library <target>
# with the built-in configuration of a program reporting <version> whose updater trusts
# <pubkey>. Linked as objects, its definition is used for certain, so the one in
# velmo_config's archive is never pulled in.
function(velmo_update_test_config target version pubkey)
  # The configuration's version and key, in this function only.
  set(PROJECT_VERSION ${version})
  set(VELMO_UPDATER_PUBKEY ${pubkey})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target})
  configure_file(${PROJECT_SOURCE_DIR}/config/app-config.json.in ${generated}/app-config.json @ONLY)
  file(READ ${generated}/app-config.json VELMO_APP_CONFIG_JSON)
  configure_file(${PROJECT_SOURCE_DIR}/config/built_in_config.cpp.in ${generated}/built_in_config.cpp @ONLY)
  add_library(${target} OBJECT ${generated}/built_in_config.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/config/include)
endfunction()

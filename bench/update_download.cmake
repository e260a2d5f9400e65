# Download, verify and stage of one package through the updater, for
# bench/update_download.sh, which runs it beside curl and minisign against the same server.
add_executable(update_download_client ${CMAKE_CURRENT_LIST_DIR}/update_download_client.cpp)
target_include_directories(update_download_client PRIVATE ${PROJECT_SOURCE_DIR}/src ${VELMO_GENERATED_DIR})
target_link_libraries(update_download_client PRIVATE velmo_updates velmo_framework_updater)

# A window of the framework with one command, "channel_flood", that sends synthetic
# messages on a channel of the page at a given rate: the load of bench/hearing/flood.py.
add_executable(channel_flood ${CMAKE_CURRENT_LIST_DIR}/channel_flood.cpp)
target_include_directories(channel_flood PRIVATE ${PROJECT_SOURCE_DIR}/src ${VELMO_GENERATED_DIR})
target_link_libraries(channel_flood PRIVATE velmo_framework_gtk)

# Load and faults on the loopback listener: `sign_in_load` runs one attempt and, from a
# second process, throws 1,000 hostile connections at it before the proper callback.
add_executable(sign_in_load ${CMAKE_CURRENT_LIST_DIR}/sign_in_load.cpp)
target_include_directories(sign_in_load PRIVATE ${PROJECT_SOURCE_DIR}/src ${VELMO_GENERATED_DIR})
target_link_libraries(sign_in_load PRIVATE velmo_browser_sign_in)

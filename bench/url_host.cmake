# The URL parser on a table of ASCII hosts and a table of hosts that need UTS #46 processing.
# Run on an optimised build: build/<preset>/bench/url_host_bench
add_executable(url_host_bench ${CMAKE_CURRENT_LIST_DIR}/url_host_bench.cpp)
target_include_directories(url_host_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(url_host_bench PRIVATE velmo_url benchmark::benchmark)

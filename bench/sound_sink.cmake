# SoundSink::push throughput at 480-frame (10 ms at 48 kHz) stereo packets, beside a plain
# memcpy of the same input as the ceiling. Run: build/dev/bench/sound_sink_bench
add_executable(sound_sink_bench ${CMAKE_CURRENT_LIST_DIR}/sound_sink_bench.cpp)
target_include_directories(sound_sink_bench PRIVATE ${PROJECT_SOURCE_DIR}/src ${VELMO_GENERATED_DIR})
target_link_libraries(sound_sink_bench PRIVATE velmo_hearing benchmark::benchmark)

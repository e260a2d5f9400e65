velmo_fuzz_target(deep_link_fuzz ${CMAKE_CURRENT_LIST_DIR}/deep_link_fuzz.cpp
                  SEEDS ${CMAKE_CURRENT_LIST_DIR}/seeds/deep_link LIBS velmo_lib)

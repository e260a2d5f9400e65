# The floor of hearing's cost in WebKitGTK: a plain window whose page reads a pipe-backed
# custom-scheme body, measured by bench/hearing/measure.py (floor).
add_executable(hearing-floor-window ${CMAKE_CURRENT_LIST_DIR}/hearing/floor_window.c)
target_link_libraries(hearing-floor-window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKITGTK PkgConfig::GIO)

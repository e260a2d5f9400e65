# Start-up benchmark: the smallest WebKitGTK window program, measured side by side with the
# shell by bench/startup/measure.py (see the comment at its top for how to run it).
add_executable(startup-minimal-window ${CMAKE_CURRENT_LIST_DIR}/startup/minimal_window.c)
target_link_libraries(startup-minimal-window PRIVATE PkgConfig::GTK3 PkgConfig::WEBKITGTK)

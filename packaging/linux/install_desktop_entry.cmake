# Run by `cmake --install`: writes the desktop entry with its Exec= line naming the installed
# program as one quoted argument, as the per-user installer does. Inside double quotes '"',
# '`', '$' and '\' take a backslash, which the entry's own string escaping doubles, and a
# literal '%' is written '%%'. GLib looks the program up before it expands '%%', so a path
# with a '%' is started through env, which GLib finds.
# Expects VELMO_ENTRY (the configured entry), VELMO_ENTRY_DESTINATION (its folder below the
# prefix) and VELMO_PROGRAM (the program below the prefix).
set(program "${CMAKE_INSTALL_PREFIX}/${VELMO_PROGRAM}")
string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(exec "\"${quoted}\"")
if(program MATCHES "%")
  set(exec "env ${exec}")
endif()
if(program MATCHES "\n")
  message(FATAL_ERROR "a desktop entry cannot name a program whose path has a line break: ${program}")
endif()
file(READ "${VELMO_ENTRY}" template)
string(FIND "${template}" "\nExec=" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${VELMO_ENTRY} has no Exec= line")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${template}" 0 ${start} before)
string(SUBSTRING "${template}" ${start} -1 rest)
string(FIND "${rest}" "\n" end)
string(SUBSTRING "${rest}" ${end} -1 after)
set(entry "${before}Exec=${exec} %u${after}")
get_filename_component(name "${VELMO_ENTRY}" NAME)
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VELMO_ENTRY_DESTINATION}/${name}")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")

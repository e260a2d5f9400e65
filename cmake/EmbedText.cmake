# Writes the bytes of INPUT as a C++ string literal to OUTPUT, so a text file of the tree is
# compiled into a program unchanged: every byte as a hexadecimal escape, 32 to a line.
#   cmake -DINPUT=<file> -DOUTPUT=<file> -P EmbedText.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
set(literal "")
set(at 0)
while(at LESS hex_length)
  string(SUBSTRING "${hex}" ${at} 64 line)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" line "${line}")
  string(APPEND literal "    \"${line}\"\n")
  math(EXPR at "${at} + 64")
endwhile()
if(literal STREQUAL "")
  set(literal "    \"\"\n")
endif()
file(WRITE ${OUTPUT} "// Made by the build from a file of the source tree; not to be edited.\n${literal}")

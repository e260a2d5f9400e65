# Runs url-inspect with each argument list below and checks its exit status and where the
# usage text goes: standard output for a request of help, standard error for a mistake, and
# nothing read from standard input in either case.
set(cases
  "--help|0|stdout"
  "-h|0|stdout"
  "--bogus|2|stderr"
  "extra words|2|stderr")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 arguments)
  list(GET fields 1 expected_status)
  list(GET fields 2 usage_stream)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  execute_process(COMMAND ${TOOL} ${arguments} INPUT_FILE ${REQUESTS} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "url-inspect ${arguments}: exited with ${status}, expected ${expected_status}")
  endif()
  if(usage_stream STREQUAL "stdout")
    set(usage_text "${out}")
    set(other_text "${err}")
  else()
    set(usage_text "${err}")
    set(other_text "${out}")
  endif()
  if(NOT usage_text MATCHES "Usage: url-inspect" OR NOT usage_text MATCHES "Example:")
    message(FATAL_ERROR "url-inspect ${arguments}: no usage text on ${usage_stream}:\n${usage_text}")
  endif()
  if(NOT other_text STREQUAL "")
    message(FATAL_ERROR "url-inspect ${arguments}: unexpected output besides the usage text:\n${other_text}")
  endif()
endforeach()

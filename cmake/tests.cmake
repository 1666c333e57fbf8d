# lumaro_gtest(TARGET LABELS label... [TIMEOUT seconds]): the Google Test cases of TARGET as
# CTest tests carrying every label (and the time limit, when given). gtest_discover_tests'
# PROPERTIES splits a list value, so they are set by a script that CTest runs after it has read
# the discovered list.
function(lumaro_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "LABELS")
  if(NOT arg_LABELS)
    message(FATAL_ERROR "lumaro_gtest(${target}) needs LABELS")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_cases)
  set(properties "LABELS \"${arg_LABELS}\"")
  if(arg_TIMEOUT)
    string(APPEND properties " TIMEOUT ${arg_TIMEOUT}")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script}
       "if(${target}_cases)\n"
       "  set_tests_properties(\${${target}_cases} PROPERTIES ${properties})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

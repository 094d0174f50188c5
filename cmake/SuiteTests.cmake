# Run after a test program is linked: lists its tests and writes one CTest
# test per test suite, `<program>.<Suite>`, which runs that suite's cases in one
# process. One process per case spent most of its time starting up (the
# sanitizers' set-up, Qt's libraries, the leak check at exit); a single case
# still runs alone with the program's --gtest_filter. The large-image test's
# full wide and tall shapes run here, once (VISTRL_LARGE_IMAGES=strips).
#   cmake -D TEST_EXECUTABLE=<program> -D TEST_NAME=<program name>
#         -D TEST_WORKING_DIR=<folder> -D CTEST_FILE=<file to write> -P SuiteTests.cmake
foreach(var TEST_EXECUTABLE TEST_NAME TEST_WORKING_DIR CTEST_FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "SuiteTests.cmake needs ${var}")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${TEST_WORKING_DIR}
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# The listing names a suite on a line of its own ("Suite." or, for typed and
# parameterised suites, "Prefix/Suite/0.  # TypeParam = ..."), its cases
# indented below it.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suites 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${TEST_NAME}.${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;VISTRL_LARGE_IMAGES=strips]==])\n")
    math(EXPR suites "${suites} + 1")
  endif()
endforeach()
if(suites EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite:\n${listing}")
endif()
file(WRITE ${CTEST_FILE} "${script}")

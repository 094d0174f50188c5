# add_subsystem(<name> [DIR <folder>] [DEPS <libs>...] [TEST_LIBS <libs>...])
#
# One static library per source folder, built from every .cpp directly in it;
# its tests are every tests/<folder>/*_test.cpp, in one executable per folder.
# Globbing keeps new modules from touching this file.
function(add_subsystem name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;TEST_LIBS" ${ARGN})
  set(dir ${name})
  if(ARG_DIR)
    set(dir ${ARG_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(VISTRL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
    file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/support/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests} ${test_support})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LIBS} GTest::gtest GTest::gtest_main)
      target_compile_definitions(${name}_tests PRIVATE
        VISTRL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
        VISTRL_BINARY_DIR="${CMAKE_BINARY_DIR}")
      gtest_discover_tests(${name}_tests
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
endfunction()

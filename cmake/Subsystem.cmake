# add_subsystem(<name> [DIR <folder>] [QT] [DEPS <libs>...] [TEST_LIBS <libs>...])
#
# One static library per source folder, built from every .cpp directly in it;
# its tests are every tests/<folder>/*_test.cpp, in one executable per folder.
# Globbing keeps new modules from touching this file. QT turns on the meta-object
# compiler for the library and its tests. A tests/<folder>/support/main.cpp, when
# present, replaces GoogleTest's main (Qt tests need a QApplication first).
function(add_subsystem name)
  cmake_parse_arguments(ARG "QT" "DIR" "DEPS;TEST_LIBS" ${ARGN})
  set(dir ${name})
  if(ARG_DIR)
    set(dir ${ARG_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(VISTRL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
    file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/support/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests} ${test_support})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LIBS} GTest::gtest GTest::gmock)
      if(NOT EXISTS ${CMAKE_SOURCE_DIR}/tests/${dir}/support/main.cpp)
        target_link_libraries(${name}_tests PRIVATE GTest::gtest_main)
      endif()
      if(ARG_QT)
        set_target_properties(${name}_tests PROPERTIES AUTOMOC ON)
      endif()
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

# add_subsystem(<name> [QT] [DEPS <libs>...] [TEST_LIBS <libs>...])
#
# Called from a folder's own CMakeLists.txt: one static library per source
# folder, built from every .cpp directly in it; its tests are every
# tests/<folder>/*_test.cpp, in one executable per folder. DEPS are exactly the
# libraries the folder's code calls, each of a lower layer (the layering test
# checks it). Globbing keeps new modules from touching this file. QT turns on
# the meta-object compiler for the library and its tests. A
# tests/<folder>/support/main.cpp, when present, replaces GoogleTest's main (Qt
# tests need a QApplication first).
function(add_subsystem name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;TEST_LIBS" ${ARGN})
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
  # What the layering test reads: which folder each library is, and its links.
  set_property(GLOBAL APPEND PROPERTY VISTRL_SUBSYSTEMS ${name})
  set_property(GLOBAL PROPERTY VISTRL_FOLDER_${name} ${dir})
  set_property(GLOBAL PROPERTY VISTRL_DEPS_${name} ${ARG_DEPS})

  if(VISTRL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
    file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/support/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests} ${test_support})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LIBS} test_fakes GTest::gtest GTest::gmock)
      if(NOT EXISTS ${CMAKE_SOURCE_DIR}/tests/${dir}/support/main.cpp)
        target_link_libraries(${name}_tests PRIVATE GTest::gtest_main)
      endif()
      if(ARG_QT)
        set_target_properties(${name}_tests PROPERTIES AUTOMOC ON)
      endif()
      target_compile_definitions(${name}_tests PRIVATE
        VISTRL_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
        VISTRL_BINARY_DIR="${CMAKE_BINARY_DIR}")
      vistrl_test_program(${name}_tests)
      # The layering test checks what each folder's test program links.
      set_property(GLOBAL APPEND PROPERTY VISTRL_TEST_PROGRAMS ${name}_tests)
      set_property(GLOBAL PROPERTY VISTRL_FOLDER_${name}_tests ${dir})
    endif()
  endif()
endfunction()

# What every test program shares: its code is compiled without optimisation
# in a debug build, and CTest runs it one test suite per process.
#
# At -O1 with the sanitizers, GCC spends most of a test file's time
# optimising the instrumented assertion macros, for no gain: a test's own code
# is straight-line and short, and the code under test keeps the build type's
# flags. -O0 roughly halves the tests' compile time, which is most of the
# build's.
#
# The sanitizers' instrumentation doubles a test file's compile time again (the
# assertion macros and the fixtures' polymorphic calls each get their checks)
# and would check only the tests' own code: the code under test keeps both
# sanitizers, and the test programs link the address checker's run-time, so
# every allocation, free and leak is still checked.
#
# Most of what is left is parsing GoogleTest and Qt once per file, so the
# files of a program are compiled eight to a unit (a unity build). Each test
# file keeps its code in a namespace named after the file, so file-local
# helpers of the same name in two files do not meet; a new test file does
# the same. Fixtures in unnamed namespaces are fine in such a unit, which is
# what -Wsubobject-linkage would warn about.
function(vistrl_test_program target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0> -Wno-subobject-linkage)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(VISTRL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined,address)
  endif()
  # Whether the code under test keeps its assertions: the test's own NDEBUG
  # does not tell when the tests are compiled as a release build.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  if("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}" MATCHES "-DNDEBUG")
    target_compile_definitions(${target} PRIVATE VISTRL_CODE_NDEBUG=1)
  else()
    target_compile_definitions(${target} PRIVATE VISTRL_CODE_NDEBUG=0)
  endif()
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D TEST_NAME=${target}
            -D TEST_WORKING_DIR=${CMAKE_BINARY_DIR} -D CTEST_FILE=${ctest_file}
            -P ${VISTRL_SUITE_TESTS_SCRIPT}
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  # CTest reads the list when it runs; before the program is built it shows
  # one failing test that says so.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
set(VISTRL_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SuiteTests.cmake)

# Tests that run the program's real resource scripts through the resource
# compiler (tests/support/program_library.h).
function(tests_use_resource_compiler target)
  if(TARGET ${target})
    add_dependencies(${target} rescomp)
    target_compile_definitions(${target} PRIVATE
      RESCOMP_PATH="$<TARGET_FILE:rescomp>"
      VISTRL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# Writes what the layering test checks: the layers in order, the folders that
# must stay free of Qt, each library's folder and declared links, and each
# folder's test program with its links.
function(write_layer_manifest file)
  get_property(subsystems GLOBAL PROPERTY VISTRL_SUBSYSTEMS)
  set(text "")
  foreach(layer ${VISTRL_LAYERS})
    string(APPEND text "layer ${layer}\n")
  endforeach()
  foreach(folder ${VISTRL_QT_FREE})
    string(APPEND text "qtfree ${folder}\n")
  endforeach()
  foreach(name ${subsystems})
    get_property(folder GLOBAL PROPERTY VISTRL_FOLDER_${name})
    get_property(deps GLOBAL PROPERTY VISTRL_DEPS_${name})
    string(REPLACE ";" " " deps "${deps}")
    string(APPEND text "library ${name} ${folder} ${deps}\n")
  endforeach()
  # Each folder's test program with everything linked into it, wherever its
  # links were added (the folder's own CMakeLists.txt may add more).
  get_property(test_programs GLOBAL PROPERTY VISTRL_TEST_PROGRAMS)
  foreach(program ${test_programs})
    get_property(folder GLOBAL PROPERTY VISTRL_FOLDER_${program})
    get_target_property(links ${program} LINK_LIBRARIES)
    string(REPLACE ";" " " links "${links}")
    string(APPEND text "test ${program} ${folder} ${links}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# add_program(<name> SOURCES <files>... DEPS <libs>...): an executable of the
# top layer, built from its folder's sources; its links join the manifest.
function(add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VISTRL_SUBSYSTEMS ${name})
  set_property(GLOBAL PROPERTY VISTRL_FOLDER_${name} ${dir})
  set_property(GLOBAL PROPERTY VISTRL_DEPS_${name} ${ARG_DEPS})
endfunction()

# The targets of the tests, the benchmarks and their helpers, compiled as a
# release build compiles them (-O2, NDEBUG, no debug information) and without
# the sanitizers' instrumentation. `scripts/dev test` turns this on in its
# sanitizer build (VISTRL_TESTS_AS_RELEASE): the one compile then runs the
# tests and also shows the warnings only the optimiser gives in their code,
# which would otherwise take a second, optimised build of the same files.
# The code under test keeps the build's own flags and both sanitizers.
function(vistrl_compile_as_release)
  set(folders ${CMAKE_SOURCE_DIR})
  set(chosen "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(source_dir ${target} SOURCE_DIR)
      get_target_property(sources ${target} SOURCES)
      list(TRANSFORM sources PREPEND "${source_dir}/" REGEX "^[^/]")
      list(FILTER sources INCLUDE REGEX "^${CMAKE_SOURCE_DIR}/(bench|tests)/")
      if(target MATCHES "_tests$" OR sources)
        list(APPEND chosen ${target})
      endif()
    endforeach()
  endwhile()
  foreach(target ${chosen})
    target_compile_options(${target} PRIVATE -O2 -g0 -fno-sanitize=address,undefined)
    target_compile_definitions(${target} PRIVATE NDEBUG QT_NO_DEBUG)
  endforeach()
endfunction()

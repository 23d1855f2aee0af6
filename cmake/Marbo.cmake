# Helpers shared by every folder's CMakeLists.txt.

# marbo_pch(NAME SHARE HEADER ...)
# With MARBO_PCH=ON, precompiles these headers of cmake/pch/ into the target's C++ sources
# (generated sources, the scanners and grammars, go without). Targets of one SHARE group
# (built alike) use the header precompiled for the first of them.
function(marbo_pch name share)
  if(NOT MARBO_PCH)
    return()
  endif()
  get_target_property(sources ${name} SOURCES)
  foreach(s IN LISTS sources)
    string(FIND "${s}" "${CMAKE_BINARY_DIR}/" at)
    if(at EQUAL 0)
      set_source_files_properties(${s} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  if(share)
    get_property(owner GLOBAL PROPERTY MARBO_PCH_${share})
    if(owner)
      target_precompile_headers(${name} REUSE_FROM ${owner})
      return()
    endif()
    set_property(GLOBAL PROPERTY MARBO_PCH_${share} ${name})
  endif()
  set(items)
  foreach(h IN LISTS ARGN)
    list(APPEND items "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/${h}>")
  endforeach()
  target_precompile_headers(${name} PRIVATE ${items})
endfunction()

# The options of a test program's own sources: MARBO_TEST_COMPILE_OPTIONS (the check build
# compiles them without optimisation; the libraries they test keep the build type's).
function(marbo_test_options name)
  if(MARBO_TEST_COMPILE_OPTIONS)
    target_compile_options(${name} PRIVATE ${MARBO_TEST_COMPILE_OPTIONS})
  endif()
endfunction()

# marbo_library(NAME SOURCES ... [DEPS lib ...])
# A static library for one folder; headers are included as "folder/file.h".
function(marbo_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  if(L_DEPS)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  endif()
  # The libraries carry the coverage the fuzz targets steer by.
  if(MARBO_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  # Qt's headers stay out: its keyword macros (slots) would clash with names of the headers
  # that its sources include before Qt's.
  if("${L_DEPS}" MATCHES "Qt6::")
    marbo_pch(${name} "" std.h)
  else()
    marbo_pch(${name} libraries std.h)
  endif()
endfunction()

# marbo_grammar(NAME OUT)
# The bison grammar NAME_parser.y and the flex scanner NAME_scanner.l of the calling folder,
# made into NAME_parser.cpp (with NAME_parser.hpp) and NAME_scanner.cpp in its build folder;
# OUT names the variable that gets the generated sources. Needs FLEX and BISON found.
function(marbo_grammar name out)
  set(gen ${CMAKE_CURRENT_BINARY_DIR})
  BISON_TARGET(${name}_parser ${CMAKE_CURRENT_SOURCE_DIR}/${name}_parser.y ${gen}/${name}_parser.cpp
               DEFINES_FILE ${gen}/${name}_parser.hpp
               COMPILE_FLAGS "-Wall -Wno-yacc")
  FLEX_TARGET(${name}_scanner ${CMAKE_CURRENT_SOURCE_DIR}/${name}_scanner.l
              ${gen}/${name}_scanner.cpp)
  ADD_FLEX_BISON_DEPENDENCY(${name}_scanner ${name}_parser)
  # flex's skeleton compares signed with unsigned sizes and keeps unused helpers.
  set_source_files_properties(${FLEX_${name}_scanner_OUTPUTS} PROPERTIES
      COMPILE_OPTIONS "-Wno-sign-compare;-Wno-unused-function;-Wno-unused-parameter")
  set(${out} ${BISON_${name}_parser_OUTPUTS} ${FLEX_${name}_scanner_OUTPUTS} PARENT_SCOPE)
endfunction()

# marbo_executable(NAME SOURCES ... [LIBS lib ...])
# A program of the test, benchmark or fuzz folders: its sources, linked with the libraries,
# including from the source root.
function(marbo_executable name)
  cmake_parse_arguments(E "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  target_link_libraries(${name} PRIVATE ${E_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# The tests that listen on, or scan, the exchange's fixed port range 1100-1109 (a gtest
# filter): they run one at a time, since a scan from one test reaches another's listener.
set(MARBO_PORT_RANGE_TESTS "ImportFormTest.*:ExchangeEndToEnd.*")

# marbo_register_tests(NAME)
# What a test program shares with every other: the source and data folders, its own compile
# options, and its tests registered with CTest one by one, run in the program's own folder
# under the build tree (testwork/NAME) with their scratch folders under MARBO_SCRATCH_DIR
# (testwork).
function(marbo_register_tests name)
  target_compile_definitions(${name} PRIVATE
      MARBO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      MARBO_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
      MARBO_SCRATCH_DIR="${CMAKE_BINARY_DIR}/testwork")
  marbo_test_options(${name})
  set(work ${CMAKE_BINARY_DIR}/testwork/${name})
  file(MAKE_DIRECTORY ${work})
  gtest_discover_tests(${name} WORKING_DIRECTORY ${work} DISCOVERY_TIMEOUT 120
                       TEST_FILTER "-${MARBO_PORT_RANGE_TESTS}" PROPERTIES TIMEOUT 300)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${work} DISCOVERY_TIMEOUT 120
                       TEST_FILTER "${MARBO_PORT_RANGE_TESTS}"
                       PROPERTIES TIMEOUT 300 RESOURCE_LOCK marbo_port_range)
endfunction()

# marbo_test(NAME SOURCES ... [LIBS lib ...])
# A GoogleTest executable whose tests are registered with CTest one by one.
function(marbo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  marbo_executable(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
      MARBO_SHARED_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
  marbo_pch(${name} tests test.h)
  marbo_register_tests(${name})
endfunction()

# marbo_bench(NAME SOURCES ... [LIBS lib ...])
function(marbo_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  marbo_executable(${name} SOURCES ${B_SOURCES}
                   LIBS ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# marbo_fuzz(NAME SOURCES ... [LIBS lib ...])
# A libFuzzer target; `make fuzz` runs every one of them for a bounded time.
function(marbo_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  marbo_executable(${name} SOURCES ${F_SOURCES} LIBS ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzwork)
  target_compile_definitions(${name} PRIVATE MARBO_SCRATCH_DIR="${CMAKE_BINARY_DIR}/fuzzwork")
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
  endif()
  add_dependencies(fuzz_all ${name})
endfunction()

# marbo_test_gui(NAME SOURCES ... [LIBS lib ...])
# A widget test: like marbo_test, but every run (discovery too) happens on a private Xvfb
# display, and the sources bring their own main (one QApplication for the run). Pictures go to
# MARBO_ARTIFACTS_DIR (test-artifacts in the build folder).
function(marbo_test_gui name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  marbo_executable(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} GTest::gtest GTest::gmock)
  set(artifacts ${CMAKE_BINARY_DIR}/test-artifacts)
  file(MAKE_DIRECTORY ${artifacts})
  target_compile_definitions(${name} PRIVATE MARBO_ARTIFACTS_DIR="${artifacts}")
  marbo_pch(${name} "" test.h)
  set_target_properties(${name} PROPERTIES AUTOMOC ON
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/with-xvfb)
  marbo_register_tests(${name})
endfunction()

# marbo_check_qt_links(DIR ...)
# Fails the configuration when a library of these folders other than marbo_gui links a Qt
# target, directly or through another library: only the desktop library may use Qt.
function(marbo_check_qt_links)
  set(libraries)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type MATCHES "LIBRARY$" AND NOT t STREQUAL "marbo_gui")
          list(APPEND libraries ${t})
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(lib IN LISTS libraries)
    set(seen)
    set(queue ${lib})
    while(queue)
      list(POP_FRONT queue t)
      if(t MATCHES "^Qt[0-9]*::" OR t STREQUAL "marbo_gui")
        message(FATAL_ERROR "${lib} links the Qt target ${t}: only marbo_gui may use Qt")
      endif()
      if(t IN_LIST seen OR NOT TARGET ${t})
        continue()
      endif()
      list(APPEND seen ${t})
      get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND queue ${deps})
      endif()
    endwhile()
  endforeach()
endfunction()

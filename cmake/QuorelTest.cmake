# Tests run every fixed wait (pauses, retry delays, time-outs) through the
# clock seam shortened by this factor (QUOREL_TIME_SCALE in their
# environment, which the test programs read through plat_clock_env).  Time-outs shrink with it, so it is
# kept large enough that a loaded machine still answers a login in time:
# 0.02 makes the 60-second login time-out 1.2 s and the 10-second deadlock
# pause 0.2 s.
set(QUOREL_TEST_TIME_SCALE 0.02 CACHE STRING "Clock-seam scale of the tests' waits")

# quorel_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT seconds])
# Builds one GoogleTest executable beside the code it tests and registers
# its cases with CTest, each labelled with the executable's name (ctest -L
# name runs one program's cases; see docs/testing.md).  TIMEOUT bounds each
# case where the test preset's (300 s, a guard against a case that never
# ends) is too short for its work on a loaded machine; no case's limit is
# shorter than that: a case that fails by its time on a busy machine tells
# nothing.
function(quorel_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} plat_clock_env scratch_testing GTest::gtest
                                          GTest::gtest_main)
  set(_props ENVIRONMENT "QUOREL_TIME_SCALE=${QUOREL_TEST_TIME_SCALE}" LABELS ${T_NAME})
  if(T_TIMEOUT)
    list(APPEND _props TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()

# quorel_dir_library(NAME lib SOURCES ... [TESTS ...] [SUBDIRS ...] [LIBS ...]
#                    [TEST_LIBS ...] [TEST_TIMEOUT seconds])
# The static library `lib` of the SOURCES, and one test program <lib>_test
# of the TESTS (when there are any), each file named relative to the
# calling directory.  SUBDIRS: folders whose sources and tests join this
# library and its test program (named with their folder: files/change.cpp;
# each also holds private headers of the library).  Every *.cpp of the
# calling directory and of its SUBDIRS must be in one of the two lists or
# be a fuzz target (quorel_add_fuzz, registered in the same folder): at the
# end of configuring, a file in none of them fails it (QuorelChecks.cmake),
# so that a new file is never left out unseen, nor taken into a target by
# the pattern its name matches.
#
# Headers: those under include/ are installed (QuorelInstall.cmake), those
# under internal/ are what other folders of the tree include and nothing
# installs; both folders are public to what links the library.  Headers
# only the library's own files and tests include sit beside them.
function(quorel_dir_library)
  cmake_parse_arguments(D "" "NAME;TEST_TIMEOUT" "SOURCES;TESTS;LIBS;TEST_LIBS;SUBDIRS" ${ARGN})
  set(_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d ${D_SUBDIRS})
    list(APPEND _dirs ${CMAKE_CURRENT_SOURCE_DIR}/${d})
  endforeach()
  if(NOT D_SOURCES)
    message(FATAL_ERROR "quorel_dir_library(${D_NAME}): list the library's SOURCES")
  endif()
  set(_src)
  foreach(f ${D_SOURCES})
    get_filename_component(f ${f} ABSOLUTE)
    list(APPEND _src ${f})
  endforeach()
  set(_tests)
  foreach(f ${D_TESTS})
    get_filename_component(f ${f} ABSOLUTE)
    list(APPEND _tests ${f})
  endforeach()
  quorel_listed_sources(NAME ${D_NAME} DIRS ${_dirs} FILES ${_src} ${_tests})
  add_library(${D_NAME} STATIC ${_src})
  foreach(_public include internal)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_public})
      target_include_directories(${D_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${_public})
    endif()
  endforeach()
  target_include_directories(${D_NAME} PRIVATE ${_dirs})
  target_link_libraries(${D_NAME} PUBLIC ${D_LIBS})
  if(_tests)
    quorel_add_test(NAME ${D_NAME}_test SOURCES ${_tests} LIBS ${D_NAME} ${D_TEST_LIBS}
                    TIMEOUT ${D_TEST_TIMEOUT})
    target_include_directories(${D_NAME}_test PRIVATE ${_dirs})
  endif()
endfunction()

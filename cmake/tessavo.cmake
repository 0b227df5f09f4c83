# tessavo_library(NAME SOURCES... DEPS... PUBLIC_DEPS...): one of our libraries; static, or shared where
# TESSAVO_SHARED_LIBRARIES asks for it.
function(tessavo_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  set(kind STATIC)
  if(TESSAVO_SHARED_LIBRARIES)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# tessavo_test(NAME SOURCES... DEPS ...): one GoogleTest executable registered with CTest, each of its
# tests as a CTest test of its own, or the whole program as one where TESSAVO_TEST_PER_PROGRAM asks.
function(tessavo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(environment "TESSAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TESSAVO_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(TESSAVO_TEST_PER_PROGRAM)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${environment}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "${environment}")
  endif()
endfunction()

# tessavo_private_network_test(NAME [MULTICAST] COMMAND... LABELS... TIMEOUT seconds [ENVIRONMENT...]):
# a test run inside a private network namespace of its own (tests/support/in-private-network). Without
# unshare, ip or root it is reported as skipped with the reason; under CI it fails.
function(tessavo_private_network_test name)
  cmake_parse_arguments(ARG "MULTICAST" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  set(flags)
  if(ARG_MULTICAST)
    set(flags --multicast)
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/in-private-network ${flags} ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "TESSAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ARG_ENVIRONMENT}")
endfunction()

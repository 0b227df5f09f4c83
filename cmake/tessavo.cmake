# tessavo_library(NAME DIR ...): a static library from every .cpp under DIR (non-recursive unless RECURSE).
function(tessavo_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# tessavo_test(NAME SOURCES... DEPS ...): one GoogleTest executable registered with CTest.
function(tessavo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}"
    ENVIRONMENT "TESSAVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TESSAVO_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

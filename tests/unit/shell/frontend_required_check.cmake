# A build without the front end's npm packages fails, at configuration and when embedding, with a
# message that names the set-up command; only -DTESSAVO_WITHOUT_FRONTEND=ON builds without them.
# Run with -DSOURCE=<project> -DWORK=<scratch folder> -DGENERATOR=<generator>.
file(REMOVE_RECURSE "${WORK}")
set(ui "${WORK}/ui")  # a front end checkout whose npm packages were never installed
file(MAKE_DIRECTORY "${ui}/src")
file(WRITE "${ui}/package.json" "{}")
set(hint "bash scripts/setup")

function(expect_failure what result text)
  if(result EQUAL 0)
    message(FATAL_ERROR "${what} succeeded without the front end's npm packages")
  endif()
  if(NOT text MATCHES "bash scripts/setup")
    message(FATAL_ERROR "${what} failed without naming `${hint}`:\n${text}")
  endif()
endfunction()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/configured" -G "${GENERATOR}"
                        -DTESSAVO_UI_DIR=${ui} -DTESSAVO_BUILD_TESTS=OFF -DTESSAVO_BUILD_BENCH=OFF
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_failure("configuring" "${result}" "${out}${err}")

# A tree configured while they were there, built after they went.
execute_process(COMMAND "${CMAKE_COMMAND}" -DUI_DIR=${ui} -DBUILD_UI=ON -DWITHOUT_FRONTEND=OFF
                        "-DSETUP_HINT=run `${hint}`" -DPLACEHOLDER_DIR=${SOURCE}/src/shell/placeholder
                        -DEMBEDDER=/nonexistent -DOUTPUT=${WORK}/frontend.cpp -P ${SOURCE}/src/shell/embed_frontend.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_failure("embedding the front end" "${result}" "${out}${err}")
execute_process(COMMAND "${CMAKE_COMMAND}" -DFRONTEND_DIR=${ui}/node_modules/@react-native/debugger-frontend/dist/third-party
                        -DWITHOUT_FRONTEND=OFF "-DSETUP_HINT=run `${hint}`" -DEMPTY_DIR=${WORK}/empty
                        -DEMBEDDER=/nonexistent -DOUTPUT=${WORK}/devtools.cpp -P ${SOURCE}/src/shell/embed_devtools.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_failure("embedding the DevTools front end" "${result}" "${out}${err}")

# Asked for explicitly, the same checkout configures.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/without" -G "${GENERATOR}"
                        -DTESSAVO_UI_DIR=${ui} -DTESSAVO_WITHOUT_FRONTEND=ON -DTESSAVO_BUILD_TESTS=OFF
                        -DTESSAVO_BUILD_BENCH=OFF
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with TESSAVO_WITHOUT_FRONTEND=ON failed:\n${out}${err}")
endif()
file(REMOVE_RECURSE "${WORK}")

# Builds the real front end when it can (ui/package.json and installed node_modules), then embeds
# ui/dist if it exists and the placeholder page otherwise.
if(BUILD_UI AND EXISTS "${UI_DIR}/package.json" AND EXISTS "${UI_DIR}/node_modules" AND EXISTS "${UI_DIR}/index.html")
  execute_process(COMMAND npm run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "the front end's build (npm run build in ${UI_DIR}) failed")
  endif()
endif()
if(EXISTS "${UI_DIR}/dist/index.html")
  execute_process(COMMAND "${EMBEDDER}" "${OUTPUT}" "${UI_DIR}/dist" RESULT_VARIABLE embed_result)
elseif(EXISTS "${UI_DIR}/src/shell")
  execute_process(COMMAND "${EMBEDDER}" "${OUTPUT}" "${PLACEHOLDER_DIR}" "/shell=${UI_DIR}/src/shell"
                  RESULT_VARIABLE embed_result)
else()
  execute_process(COMMAND "${EMBEDDER}" "${OUTPUT}" "${PLACEHOLDER_DIR}" RESULT_VARIABLE embed_result)
endif()
if(NOT embed_result EQUAL 0)
  message(FATAL_ERROR "embedding the front end failed")
endif()

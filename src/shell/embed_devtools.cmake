# Embeds the bundled DevTools front end (the package's dist/third-party folder: front_end/ and its
# LICENSE) as it is. Without the package installed the table is empty and the DevTools origin
# answers "not found".
if(EXISTS "${FRONTEND_DIR}/front_end/inspector.html")
  set(root "${FRONTEND_DIR}")
else()
  message(WARNING "the DevTools front end is not installed (${FRONTEND_DIR}); run npm install in ui/")
  set(root "${EMPTY_DIR}")
  file(MAKE_DIRECTORY "${root}")
endif()
execute_process(COMMAND "${EMBEDDER}" --verbatim=devtools_frontend_assets "${OUTPUT}" "${root}"
                RESULT_VARIABLE embed_result)
if(NOT embed_result EQUAL 0)
  message(FATAL_ERROR "embedding the DevTools front end failed")
endif()

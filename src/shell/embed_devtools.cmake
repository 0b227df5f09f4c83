# Embeds the bundled DevTools front end (the package's dist/third-party folder: front_end/ and its
# LICENSE) as it is. Without the package the build fails; only WITHOUT_FRONTEND, asked for at
# configuration, embeds an empty table (the DevTools origin then answers "not found").
if(WITHOUT_FRONTEND)
  set(root "${EMPTY_DIR}")
  file(MAKE_DIRECTORY "${root}")
elseif(EXISTS "${FRONTEND_DIR}/front_end/inspector.html")
  set(root "${FRONTEND_DIR}")
else()
  message(FATAL_ERROR "The DevTools front end (the npm package @react-native/debugger-frontend) is not installed "
                      "in ${FRONTEND_DIR}: ${SETUP_HINT}")
endif()
execute_process(COMMAND "${EMBEDDER}" --verbatim=devtools_frontend_assets "${OUTPUT}" "${root}"
                RESULT_VARIABLE embed_result)
if(NOT embed_result EQUAL 0)
  message(FATAL_ERROR "embedding the DevTools front end failed")
endif()

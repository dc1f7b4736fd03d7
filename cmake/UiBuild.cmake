# Builds the UI layer with Vite into ${VELTRA_UI_DIR}. The build reruns only when a UI
# source, the lock file or a tool configuration changes.
set(VELTRA_UI_DIR "${CMAKE_BINARY_DIR}/ui" CACHE INTERNAL "Built UI assets")

find_program(NPM_EXECUTABLE npm REQUIRED)

file(GLOB_RECURSE veltra_ui_sources CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/src/*"
     "${PROJECT_SOURCE_DIR}/packages/*/src/*"
     "${PROJECT_SOURCE_DIR}/public/*")
list(FILTER veltra_ui_sources EXCLUDE REGEX "\\.test\\.tsx?$")

add_custom_command(
  OUTPUT "${VELTRA_UI_DIR}/index.html"
  COMMAND "${NPM_EXECUTABLE}" run --silent build -- --logLevel warn
          --outDir "${VELTRA_UI_DIR}" --emptyOutDir
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  DEPENDS ${veltra_ui_sources}
          "${PROJECT_SOURCE_DIR}/index.html"
          "${PROJECT_SOURCE_DIR}/package-lock.json"
          "${PROJECT_SOURCE_DIR}/vite.config.ts"
          "${PROJECT_SOURCE_DIR}/tsconfig.json"
  COMMENT "Building the UI layer with Vite"
  VERBATIM)
add_custom_target(veltra_ui DEPENDS "${VELTRA_UI_DIR}/index.html")

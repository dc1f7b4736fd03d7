# Script mode: writes a GResource manifest for every file under UI_DIR (prefix /veltra/ui)
# plus the host's own files (prefix /veltra/host), then compiles it into C source.
# Arguments: UI_DIR, HOST_FILES (;-list of absolute paths), XML, OUTPUT, COMPILER.
file(GLOB_RECURSE ui_files RELATIVE "${UI_DIR}" "${UI_DIR}/*")
list(SORT ui_files)

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/veltra/ui\">\n")
foreach(f IN LISTS ui_files)
  string(APPEND xml "    <file alias=\"${f}\">${UI_DIR}/${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"/veltra/host\">\n")
foreach(f IN LISTS HOST_FILES)
  get_filename_component(name "${f}" NAME)
  string(APPEND xml "    <file alias=\"${name}\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${XML}" "${xml}")

execute_process(
  COMMAND "${COMPILER}" --generate-source --c-name veltra_resources --target "${OUTPUT}" "${XML}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed (${rc})")
endif()

# Looks for WebKitGTK among the libraries an executable needs at load time (its DT_NEEDED entries).
#   cmake -DBINARY=<file> -DEXPECT=absent|present -P check_webkit_linked.cmake
# Brindle loads WebKitGTK itself once its status icon and threads are up (src/shell/gtk/webkit_library.hpp):
# linked, the library and its dependencies are loaded and relocated before main runs. `present` runs
# against a test program that links WebKit on purpose, so the search is shown to find what it looks for.
if(NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "No such executable: ${BINARY}")
endif()
find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} --dynamic "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf could not read ${BINARY}")
endif()
string(REGEX MATCH "\\(NEEDED\\)[^\n]*libwebkit2gtk[^\n]*" hit "${dynamic}")
if(EXPECT STREQUAL "absent" AND hit)
  message(FATAL_ERROR "${BINARY} links WebKitGTK (${hit}); the shell must reach it through "
                      "src/shell/gtk/webkit_library.hpp.")
elseif(EXPECT STREQUAL "present" AND NOT hit)
  message(FATAL_ERROR "${BINARY} needs no WebKitGTK library: the check finds nothing.")
elseif(NOT EXPECT MATCHES "^(absent|present)$")
  message(FATAL_ERROR "EXPECT must be absent or present, not '${EXPECT}'.")
endif()

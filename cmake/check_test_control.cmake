# Looks for the tests' control socket in an executable: its environment variable's name and its function.
#   cmake -DBINARY=<file> -DEXPECT=absent|present -P check_test_control.cmake
# Fails when the finding differs from EXPECT. `present` runs against brindle-test-control, so the search
# is shown to find what it looks for.
if(NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "No such executable: ${BINARY}")
endif()
file(STRINGS "${BINARY}" hits REGEX "BRINDLE_TEST_CONTROL|start_test_control" LIMIT_COUNT 1)
if(EXPECT STREQUAL "absent" AND hits)
  message(FATAL_ERROR "${BINARY} carries the tests' control socket (found \"${hits}\"); "
                      "only brindle-test-control may link src/shell/gtk/test_control.cpp.")
elseif(EXPECT STREQUAL "present" AND NOT hits)
  message(FATAL_ERROR "${BINARY} holds no trace of the tests' control socket: the check finds nothing.")
elseif(NOT EXPECT MATCHES "^(absent|present)$")
  message(FATAL_ERROR "EXPECT must be absent or present, not '${EXPECT}'.")
endif()

# The Node.js that the front end's checks, the browser flows and the agent
# programs the tests run use: the one scripts/node.sh chooses (the system's
# when new enough, else the build scripts/deps.sh fetched into .deps/node).
#
#   TOLVEX_NODE            that node, or empty
#   TOLVEX_NODE_PATH_DIR   its folder when it is not the system's: every test
#                          gets it first on PATH, so a ctest run from a shell
#                          that never sourced scripts/env.sh runs the agents
#                          (`#!/usr/bin/env node`) on it too
execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/node.sh" which
                OUTPUT_VARIABLE TOLVEX_NODE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE tolvex_node_rc)
set(TOLVEX_NODE_PATH_DIR "")
if(NOT tolvex_node_rc EQUAL 0)
  # The build's own step chooses again when it runs (scripts/frontend.sh).
  find_program(TOLVEX_SYSTEM_NODE node)
  set(TOLVEX_NODE "${TOLVEX_SYSTEM_NODE}")
  message(WARNING "No Node.js 22.12 or later (22 line) or 24 or later: scripts/deps.sh fetches one; "
                  "until then the tests use '${TOLVEX_NODE}'")
else()
  if(DEFINED ENV{TOLVEX_DEPS_DIR})
    set(tolvex_fetched_node "$ENV{TOLVEX_DEPS_DIR}/node/bin/node")
  else()
    set(tolvex_fetched_node "${PROJECT_SOURCE_DIR}/.deps/node/bin/node")
  endif()
  if(TOLVEX_NODE STREQUAL tolvex_fetched_node)
    get_filename_component(TOLVEX_NODE_PATH_DIR "${TOLVEX_NODE}" DIRECTORY)
  endif()
  message(STATUS "Node.js: ${TOLVEX_NODE}")
endif()

# One ctest test per gtest suite of an executable: each runs the suite's tests
# in one process (--gtest_filter=Suite.*). The suites are read from the built
# executable when ctest runs, and read again only after it was rebuilt.
set(TOLVEX_SUITES_ADD_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TolvexTestSuitesAdd.cmake")

function(tolvex_add_suite_tests target label)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TOLVEX_SUITES_EXE \"$<TARGET_FILE:${target}>\")
set(TOLVEX_SUITES_LABEL \"${label}\")
set(TOLVEX_SUITES_FILE \"${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake\")
include(\"${TOLVEX_SUITES_ADD_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

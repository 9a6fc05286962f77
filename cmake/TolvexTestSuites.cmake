# One ctest test per gtest suite of an executable: each runs the suite's tests
# in one process (--gtest_filter=Suite.*). A suite whose name matches the
# regular expression TOLVEX_ZONED_SUITES runs once more in each time zone of
# TOLVEX_TEST_ZONES, as "Suite@Zone" with TZ=Zone. A suite matching
# TOLVEX_FULL_STACK_SUITES unwinds every allocation fully (see the test main).
# A suite named in TOLVEX_SHARDED_SUITES ("Suite=N" items) runs as N tests
# "Suite#1".."Suite#N", each a share of its tests (gtest's sharding), so that a
# long suite of real agents is spread over the jobs instead of ending the run
# alone. A test named in TOLVEX_LONG_TESTS ("Name=seconds" items, a suite,
# its "@release" copy or a test added by name) gets that as its COST, so that
# a run with no timings of an earlier one (a fresh build folder) starts the
# long ones first instead of in the order of the listing; shares start
# before the suites that are not listed. A suite matching TOLVEX_RELEASE_SUITES runs once more as
# "Suite@release" with TOLVEX_PROGRAM_DIR set to TOLVEX_RELEASE_PROGRAM_DIR,
# the folder of the programs built as users build them, when that is given.
# A suite matching TOLVEX_NO_CGROUP_SUITES runs once more as "Suite@nocgroup"
# (and "Suite@release-nocgroup" beside its release run) through
# tests/setup/without_cgroup.sh, where the programs find no control group to
# write; where that cannot be made, a skip with its reason. The suites are
# read from the built executable when ctest runs, and read again only after
# it was rebuilt.
#
# Every suite starts with HOME and the XDG folders pointing into a sentinel
# folder, which the test main replaces with a temporary folder of its own
# before anything starts; a test run after all suites (a ctest fixture, so it
# joins any selection of suites) fails if anything was written to it.
# A suite is a skip only when its run skipped everything it ran and nothing
# failed: the test main (and a script's cases, tests/setup/) then exits with
# this code. Never read from the output: a failed case beside a skipped one
# must fail the suite.
set(TOLVEX_TEST_SKIP_EXIT 77)
set(TOLVEX_SUITES_ADD_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TolvexTestSuitesAdd.cmake")
set(TOLVEX_SENTINEL_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TolvexUserFoldersSentinel.cmake")

function(tolvex_add_suite_tests target label)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TOLVEX_SUITES_EXE \"$<TARGET_FILE:${target}>\")
set(TOLVEX_SUITES_LABEL \"${label}\")
set(TOLVEX_SUITES_FILE \"${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake\")
set(TOLVEX_SUITES_SENTINEL \"${TOLVEX_USER_FOLDERS_SENTINEL}\")
set(TOLVEX_SUITES_ZONED \"${TOLVEX_ZONED_SUITES}\")
set(TOLVEX_SUITES_ZONES \"${TOLVEX_TEST_ZONES}\")
set(TOLVEX_SUITES_FULL_STACKS \"${TOLVEX_FULL_STACK_SUITES}\")
set(TOLVEX_SUITES_SHARDED \"${TOLVEX_SHARDED_SUITES}\")
set(TOLVEX_SUITES_LONG \"${TOLVEX_LONG_TESTS}\")
set(TOLVEX_SUITES_RELEASE \"${TOLVEX_RELEASE_SUITES}\")
set(TOLVEX_SUITES_RELEASE_DIR \"${TOLVEX_RELEASE_PROGRAM_DIR}\")
set(TOLVEX_SUITES_NO_CGROUP \"${TOLVEX_NO_CGROUP_SUITES}\")
set(TOLVEX_SUITES_NO_CGROUP_SCRIPT \"${PROJECT_SOURCE_DIR}/tests/setup/without_cgroup.sh\")
set(TOLVEX_SUITES_NODE_PATH_DIR \"${TOLVEX_NODE_PATH_DIR}\")
set(TOLVEX_SUITES_NODE_CACHE \"${TOLVEX_TEST_NODE_CACHE}\")
set(TOLVEX_SUITES_SKIP_EXIT \"${TOLVEX_TEST_SKIP_EXIT}\")
include(\"${TOLVEX_SUITES_ADD_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# The sentinel folder, prepared before the first suite and checked after the
# last; call before tolvex_add_suite_tests.
function(tolvex_add_user_folders_check)
  set(sentinel "${CMAKE_CURRENT_BINARY_DIR}/user-folders-sentinel")
  set(TOLVEX_USER_FOLDERS_SENTINEL "${sentinel}" PARENT_SCOPE)
  add_test(NAME UserFoldersSentinelPrepare
           COMMAND "${CMAKE_COMMAND}" -DSENTINEL=${sentinel} -DMODE=prepare -P "${TOLVEX_SENTINEL_SCRIPT}")
  add_test(NAME UserFoldersUntouched
           COMMAND "${CMAKE_COMMAND}" -DSENTINEL=${sentinel} -DMODE=check -P "${TOLVEX_SENTINEL_SCRIPT}")
  set_tests_properties(UserFoldersSentinelPrepare PROPERTIES FIXTURES_SETUP tolvex_user_folders)
  set_tests_properties(UserFoldersUntouched PROPERTIES FIXTURES_CLEANUP tolvex_user_folders)
endfunction()

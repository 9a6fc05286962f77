# Read by ctest (see TolvexTestSuites.cmake) with TOLVEX_SUITES_EXE,
# TOLVEX_SUITES_LABEL, TOLVEX_SUITES_FILE, TOLVEX_SUITES_SENTINEL, the zone,
# shard, release and no-cgroup lists, TOLVEX_SUITES_NODE_PATH_DIR and TOLVEX_SUITES_SKIP_EXIT set.
if(NOT EXISTS "${TOLVEX_SUITES_EXE}")
  # Not built: one test that fails and says so.
  get_filename_component(_name "${TOLVEX_SUITES_EXE}" NAME)
  add_test("${_name}_NOT_BUILT" "${TOLVEX_SUITES_EXE}")
  return()
endif()

if(NOT EXISTS "${TOLVEX_SUITES_FILE}" OR "${TOLVEX_SUITES_EXE}" IS_NEWER_THAN "${TOLVEX_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${TOLVEX_SUITES_FILE}"
   OR (EXISTS "${CMAKE_PARENT_LIST_FILE}" AND "${CMAKE_PARENT_LIST_FILE}" IS_NEWER_THAN "${TOLVEX_SUITES_FILE}"))
  execute_process(COMMAND "${TOLVEX_SUITES_EXE}" --gtest_list_tests
                  OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _rc TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot list the tests of ${TOLVEX_SUITES_EXE} (${_rc}):\n${_errors}")
  endif()
  # Only names are needed; a parameter's text may hold list separators.
  string(REPLACE ";" "," _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")
  set(_suites)
  set(_suite "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ ]+)\\.")
      # "Suite." or "Prefix/Suite/0.  # TypeParam = ..."
      set(_suite "${CMAKE_MATCH_1}")
    elseif(_line MATCHES "^  ([^ ]+)" AND _suite)
      # A suite counts once one of its tests runs without being asked for.
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT _suite MATCHES "(^|/)DISABLED_")
        list(APPEND _suites "${_suite}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _suites)
  # The per-user folders start in the sentinel (see TolvexTestSuites.cmake).
  set(_env)
  foreach(_pair IN ITEMS HOME=home XDG_DATA_HOME=data XDG_CONFIG_HOME=config XDG_CACHE_HOME=cache
                         XDG_STATE_HOME=state XDG_RUNTIME_DIR=runtime)
    string(REPLACE "=" "=${TOLVEX_SUITES_SENTINEL}/" _pair "${_pair}")
    list(APPEND _env "${_pair}")
  endforeach()
  # A suite whose every test GTEST_SKIP ended shows as skipped, by the test
  # main's exit code (a failure beside a skip fails; a suite that passed the
  # rest is a pass whose skips scripts/list_skips.py lists); every test finds
  # the chosen Node.js first on PATH, and its programs share the build's
  # compile cache (see tests/CMakeLists.txt).
  set(_skip "SKIP_RETURN_CODE ${TOLVEX_SUITES_SKIP_EXIT}")
  set(_path_mod "")
  if(TOLVEX_SUITES_NODE_CACHE)
    list(APPEND _path_mod "NODE_COMPILE_CACHE=set:${TOLVEX_SUITES_NODE_CACHE}")
  endif()
  if(TOLVEX_SUITES_NODE_PATH_DIR)
    list(APPEND _path_mod "PATH=path_list_prepend:${TOLVEX_SUITES_NODE_PATH_DIR}")
  endif()
  set(_script "")
  # Words run before the suite's program (empty: none); see _launch below.
  set(_launch "")
  # One ctest test of _suite: its name, extra environment and environment
  # changes (lists), and more properties.
  macro(_tolvex_suite_test _name _extra_env _extra_mod _more)
    set(_mod ${_path_mod} ${_extra_mod})
    set(_cost "")
    foreach(_item IN LISTS TOLVEX_SUITES_LONG)
      if(_item MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL "${_name}")
        set(_cost " COST ${CMAKE_MATCH_2}")
      endif()
    endforeach()
    set(_mod_prop "")
    if(_mod)
      set(_mod_prop "\n  ENVIRONMENT_MODIFICATION [==[${_mod}]==]")
    endif()
    string(APPEND _script
      "add_test([==[${_name}]==] ${_launch}[==[${TOLVEX_SUITES_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES LABELS [==[${TOLVEX_SUITES_LABEL}]==]\n"
      "  ENVIRONMENT [==[${_env}${_extra_env}]==]${_mod_prop}\n"
      "  ${_skip}${_more}${_cost} FIXTURES_REQUIRED tolvex_user_folders)\n")
  endmacro()
  foreach(_suite IN LISTS _suites)
    set(_shards 1)
    foreach(_item IN LISTS TOLVEX_SUITES_SHARDED)
      if(_item MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL _suite)
        set(_shards ${CMAKE_MATCH_2})
      endif()
    endforeach()
    if(_shards GREATER 1)
      # Started first: without timings of an earlier run ctest would keep the
      # order of the listing, and a long share could be the last to start.
      foreach(_index RANGE 1 ${_shards})
        math(EXPR _zero_based "${_index} - 1")
        _tolvex_suite_test("${_suite}#${_index}" ";GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_zero_based}" ""
                           " COST 30")
      endforeach()
      continue()
    endif()
    set(_stack_mod "")
    if(TOLVEX_SUITES_FULL_STACKS AND _suite MATCHES "${TOLVEX_SUITES_FULL_STACKS}")
      set(_stack_mod "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
    endif()
    _tolvex_suite_test("${_suite}" "" "${_stack_mod}" "")
    # Tests of local dates, again in zones far apart (see TolvexTestSuites.cmake).
    if(TOLVEX_SUITES_ZONED AND _suite MATCHES "${TOLVEX_SUITES_ZONED}")
      foreach(_zone IN LISTS TOLVEX_SUITES_ZONES)
        _tolvex_suite_test("${_suite}@${_zone}" ";TZ=${_zone}" "" "")
      endforeach()
    endif()
    # Suites of the programs' processes, again against the programs of the
    # build users run (see TolvexTestSuites.cmake).
    if(TOLVEX_SUITES_RELEASE AND TOLVEX_SUITES_RELEASE_DIR AND _suite MATCHES "${TOLVEX_SUITES_RELEASE}")
      _tolvex_suite_test("${_suite}@release" ";TOLVEX_PROGRAM_DIR=${TOLVEX_SUITES_RELEASE_DIR}" "" "")
    endif()
    # Suites of the programs' supervision, again where no control group can
    # be written (see TolvexTestSuites.cmake), in both builds.
    if(TOLVEX_SUITES_NO_CGROUP AND _suite MATCHES "${TOLVEX_SUITES_NO_CGROUP}")
      set(_launch "sh [==[${TOLVEX_SUITES_NO_CGROUP_SCRIPT}]==] [==[${_suite}]==] ")
      _tolvex_suite_test("${_suite}@nocgroup" ";TOLVEX_TEST_SKIP_EXIT=${TOLVEX_SUITES_SKIP_EXIT}" "" "")
      if(TOLVEX_SUITES_RELEASE AND TOLVEX_SUITES_RELEASE_DIR AND _suite MATCHES "${TOLVEX_SUITES_RELEASE}")
        _tolvex_suite_test("${_suite}@release-nocgroup"
                           ";TOLVEX_PROGRAM_DIR=${TOLVEX_SUITES_RELEASE_DIR};TOLVEX_TEST_SKIP_EXIT=${TOLVEX_SUITES_SKIP_EXIT}"
                           "" "")
      endif()
      set(_launch "")
    endif()
  endforeach()
  file(WRITE "${TOLVEX_SUITES_FILE}" "${_script}")
endif()
include("${TOLVEX_SUITES_FILE}")

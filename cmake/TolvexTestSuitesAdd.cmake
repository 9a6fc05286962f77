# Read by ctest (see TolvexTestSuites.cmake) with TOLVEX_SUITES_EXE,
# TOLVEX_SUITES_LABEL, TOLVEX_SUITES_FILE, TOLVEX_SUITES_SENTINEL and the zone
# and shard lists set.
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
  set(_script "")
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
        string(APPEND _script
          "add_test([==[${_suite}#${_index}]==] [==[${TOLVEX_SUITES_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
          "set_tests_properties([==[${_suite}#${_index}]==] PROPERTIES LABELS [==[${TOLVEX_SUITES_LABEL}]==]\n"
          "  ENVIRONMENT [==[${_env};GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_zero_based}]==]\n"
          "  COST 1000 FIXTURES_REQUIRED tolvex_user_folders)\n")
      endforeach()
      continue()
    endif()
    string(APPEND _script
      "add_test([==[${_suite}]==] [==[${TOLVEX_SUITES_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_suite}]==] PROPERTIES LABELS [==[${TOLVEX_SUITES_LABEL}]==]\n"
      "  ENVIRONMENT [==[${_env}]==] FIXTURES_REQUIRED tolvex_user_folders)\n")
    if(TOLVEX_SUITES_FULL_STACKS AND _suite MATCHES "${TOLVEX_SUITES_FULL_STACKS}")
      string(APPEND _script
        "set_tests_properties([==[${_suite}]==] PROPERTIES\n"
        "  ENVIRONMENT_MODIFICATION [==[ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0]==])\n")
    endif()
    # Tests of local dates, again in zones far apart (see TolvexTestSuites.cmake).
    if(TOLVEX_SUITES_ZONED AND _suite MATCHES "${TOLVEX_SUITES_ZONED}")
      foreach(_zone IN LISTS TOLVEX_SUITES_ZONES)
        string(APPEND _script
          "add_test([==[${_suite}@${_zone}]==] [==[${TOLVEX_SUITES_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
          "set_tests_properties([==[${_suite}@${_zone}]==] PROPERTIES LABELS [==[${TOLVEX_SUITES_LABEL}]==]\n"
          "  ENVIRONMENT [==[${_env};TZ=${_zone}]==] FIXTURES_REQUIRED tolvex_user_folders)\n")
      endforeach()
    endif()
    # Suites of the programs' processes, again against the programs of the
    # build users run (see TolvexTestSuites.cmake).
    if(TOLVEX_SUITES_RELEASE AND TOLVEX_SUITES_RELEASE_DIR AND _suite MATCHES "${TOLVEX_SUITES_RELEASE}")
      string(APPEND _script
        "add_test([==[${_suite}@release]==] [==[${TOLVEX_SUITES_EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_suite}@release]==] PROPERTIES LABELS [==[${TOLVEX_SUITES_LABEL}]==]\n"
        "  ENVIRONMENT [==[${_env};TOLVEX_PROGRAM_DIR=${TOLVEX_SUITES_RELEASE_DIR}]==]\n"
        "  FIXTURES_REQUIRED tolvex_user_folders)\n")
    endif()
  endforeach()
  file(WRITE "${TOLVEX_SUITES_FILE}" "${_script}")
endif()
include("${TOLVEX_SUITES_FILE}")

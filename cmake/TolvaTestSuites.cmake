# Run by CTest before it starts (see tolva_test): lists a test executable's cases
# and registers one test per group of neighbouring suites, which runs their cases
# in one process. Starting a process that loads Qt under the sanitizers costs
# about a second of CPU, more than most suites, so one process per suite spent a
# third of the run starting up; a group holds at most 40 cases and
# TOLVA_SUITES_GROUP_SUITES suites, so the groups still spread over the cores. A
# test is named after its suites, so `ctest -R Suite` still finds a suite.
#
# Expects: TOLVA_SUITES_EXE, TOLVA_SUITES_COMMAND (launcher and wrapper, a list),
# TOLVA_SUITES_PREFIX, TOLVA_SUITES_CASE_TIMEOUT, TOLVA_SUITES_TIME_FACTOR (which
# stretches every limit, see TolvaTargets.cmake), TOLVA_SUITES_GROUP_SUITES,
# TOLVA_SUITES_COSTS (suite, seconds, ...: a group's cost is its suites' sum),
# TOLVA_SUITES_INCLUDE (the file that sets these), TOLVA_SUITES_LIST (the cached
# registration).
if(NOT EXISTS "${TOLVA_SUITES_EXE}")
  add_test("${TOLVA_SUITES_PREFIX}NOT_BUILT" "${TOLVA_SUITES_EXE}")
  return()
endif()

# Listed again when the executable, its command (in the including file) or this
# grouping changed.
if(NOT EXISTS "${TOLVA_SUITES_LIST}" OR "${TOLVA_SUITES_EXE}" IS_NEWER_THAN "${TOLVA_SUITES_LIST}"
   OR "${TOLVA_SUITES_INCLUDE}" IS_NEWER_THAN "${TOLVA_SUITES_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${TOLVA_SUITES_LIST}")
  execute_process(
    COMMAND ${TOLVA_SUITES_COMMAND} "${TOLVA_SUITES_EXE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    TIMEOUT 120)
  if(NOT listing_result EQUAL 0)
    string(REPLACE "\n" "\n    " listing_errors "${listing_errors}")
    message(FATAL_ERROR "Listing the cases of ${TOLVA_SUITES_EXE} failed (${listing_result}):\n    ${listing_errors}")
  endif()

  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    # "Suite." or "Prefix/Suite/0.  # TypeParam = int" opens a suite; indented
    # lines are its cases, "Case/1  # GetParam() = ..." for parameters.
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set("count_${suite}" 0)
    elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
      math(EXPR "count_${suite}" "${count_${suite}} + 1")
    endif()
  endforeach()

  set(script "")
  set(group "")
  set(group_cases 0)
  set(group_suites 0)
  set(group_timeout 0)
  set(group_cost 0)
  set(args "")
  foreach(part IN LISTS TOLVA_SUITES_COMMAND)
    string(APPEND args " [==[${part}]==]")
  endforeach()
  # Appends the open group's test to the script and empties the group.
  macro(tolva_close_group)
    if(NOT group STREQUAL "")
      set(timeout ${group_timeout})
      if(timeout GREATER 1500)
        set(timeout 1500)
      endif()
      math(EXPR timeout "${timeout} * ${TOLVA_SUITES_TIME_FACTOR}")
      list(JOIN group "+" name)
      list(TRANSFORM group APPEND ".*" OUTPUT_VARIABLE filters)
      list(JOIN filters ":" filter)
      set(cost "")
      if(group_cost GREATER 0)
        set(cost " COST ${group_cost}")
      endif()
      string(APPEND script
        "add_test([==[${TOLVA_SUITES_PREFIX}${name}]==]${args} [==[${TOLVA_SUITES_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${TOLVA_SUITES_PREFIX}${name}]==] PROPERTIES TIMEOUT ${timeout}${cost})\n")
      set(group "")
      set(group_cost 0)
      set(group_cases 0)
      set(group_suites 0)
      set(group_timeout 0)
    endif()
  endmacro()
  foreach(suite IN LISTS suites)
    math(EXPR cases "${group_cases} + ${count_${suite}}")
    if(group_suites GREATER_EQUAL TOLVA_SUITES_GROUP_SUITES OR (cases GREATER 40 AND group_suites GREATER 0))
      tolva_close_group()
    endif()
    list(APPEND group "${suite}")
    math(EXPR group_cases "${group_cases} + ${count_${suite}}")
    math(EXPR group_suites "${group_suites} + 1")
    # Each suite keeps the budget it would have alone and the group gets the
    # sum, so a hang is still ended while long groups are not cut short.
    math(EXPR group_timeout "${group_timeout} + ${TOLVA_SUITES_CASE_TIMEOUT} + 30 * ${count_${suite}}")
    list(FIND TOLVA_SUITES_COSTS "${suite}" costed)
    if(costed GREATER_EQUAL 0)
      math(EXPR costed "${costed} + 1")
      list(GET TOLVA_SUITES_COSTS ${costed} seconds)
      math(EXPR group_cost "${group_cost} + ${seconds}")
    endif()
  endforeach()
  tolva_close_group()
  file(WRITE "${TOLVA_SUITES_LIST}" "${script}")
endif()

include("${TOLVA_SUITES_LIST}")

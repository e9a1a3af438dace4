# Run by CTest before it starts (see tolva_test): lists a test executable's cases
# and registers one test per suite, which runs that suite's cases in one process.
# Starting a process that loads Qt under the sanitizers costs far more than most
# cases, so one process per case would spend most of the run starting up.
#
# Expects: TOLVA_SUITES_EXE, TOLVA_SUITES_COMMAND (launcher and wrapper, a list),
# TOLVA_SUITES_PREFIX, TOLVA_SUITES_CASE_TIMEOUT, TOLVA_SUITES_INCLUDE (the file
# that sets these), TOLVA_SUITES_LIST (the cached registration).
if(NOT EXISTS "${TOLVA_SUITES_EXE}")
  add_test("${TOLVA_SUITES_PREFIX}NOT_BUILT" "${TOLVA_SUITES_EXE}")
  return()
endif()

# Listed again when the executable or its command (in the including file) changed.
if(NOT EXISTS "${TOLVA_SUITES_LIST}" OR "${TOLVA_SUITES_EXE}" IS_NEWER_THAN "${TOLVA_SUITES_LIST}"
   OR "${TOLVA_SUITES_INCLUDE}" IS_NEWER_THAN "${TOLVA_SUITES_LIST}")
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
  foreach(suite IN LISTS suites)
    # Each case keeps its own budget; the suite gets the sum, so a hang is
    # still ended while long suites are not cut short.
    math(EXPR timeout "${TOLVA_SUITES_CASE_TIMEOUT} + 30 * ${count_${suite}}")
    if(timeout GREATER 1500)
      set(timeout 1500)
    endif()
    set(args "")
    foreach(part IN LISTS TOLVA_SUITES_COMMAND)
      string(APPEND args " [==[${part}]==]")
    endforeach()
    string(APPEND script
      "add_test([==[${TOLVA_SUITES_PREFIX}${suite}]==]${args} [==[${TOLVA_SUITES_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${TOLVA_SUITES_PREFIX}${suite}]==] PROPERTIES TIMEOUT ${timeout})\n")
  endforeach()
  file(WRITE "${TOLVA_SUITES_LIST}" "${script}")
endif()

include("${TOLVA_SUITES_LIST}")

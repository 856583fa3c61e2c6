# Read by CTest (TEST_INCLUDE_FILES of tests/e2e): one test per end-to-end
# case of the harness, named e2e.<suite>.<case>, so that a failure names its
# case and CTest spreads the cases over its jobs. The cases are listed when
# CTest runs, so a 32-bit build picks up whatever the 64-bit harness holds.
#
# Set before it is read: KIV_E2E_HARNESS_PATH, KIV_E2E_BIN_DIR, KIV_E2E_SOURCE_DIR
# (the example labs of data/labs/ for the cases that start on them), KIV_E2E_TIMEOUT.

if(NOT EXISTS "${KIV_E2E_HARNESS_PATH}")
  # A 32-bit or sanitizer build runs the harness of the 64-bit build, which
  # is built with that build, not with this one.
  add_test(e2e.listing sh -c "echo \"$1\" >&2; exit 1" sh
           "no harness at ${KIV_E2E_HARNESS_PATH}: build it first (cmake --build --preset x64 --target kiv-e2e)")
  return()
endif()
execute_process(COMMAND "${KIV_E2E_HARNESS_PATH}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  # One test that fails and says why, rather than none at all.
  add_test(e2e.listing "${KIV_E2E_HARNESS_PATH}" --gtest_list_tests)
  return()
endif()

# The cases that run on the real program too: every one but these, each left
# out for its reason (docs/lab-format.md, "The real program on the lab"):
# faults injected by the number of kiv-sim's host call; signals sent to the
# process the harness started, which is kiv-lab-run; kiv-sim's own messages
# and sandbox; the key monkey.
set(KIV_E2E_REAL_LEFT_OUT
    "^(Routes/FaultScreens|TraceNotMade|CaptureRun\\.EveryFailedCallIsNamedOrCostsNothing|Everywhere/SignalEnding|EveryEndingSignal/SignalEnding|Metrics\\.SignalLeavesNoTemporaryFile|Kinds/NotAFile|Kinds/RefusedTerminal|Runs/MadeSandbox\\.IsGoneWhenTheProgramEnds/(Help|Version)|Seeds/Monkey)([./]|$)")

# "Suite." lines and "  Case" lines under them; parameter values follow "  #".
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([^ ]+)")
    set(name "${suite}.${CMAKE_MATCH_1}")
    add_test("e2e.${name}" "${KIV_E2E_HARNESS_PATH}" "--gtest_filter=${name}")
    set_tests_properties("e2e.${name}" PROPERTIES
      ENVIRONMENT "KIV_BIN_DIR=${KIV_E2E_BIN_DIR};KIV_SOURCE_DIR=${KIV_E2E_SOURCE_DIR}"
      LABELS e2e
      TIMEOUT ${KIV_E2E_TIMEOUT}
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    # The fault loops and the key monkey also go by labels of their own.
    if(suite MATCHES "FaultScreens$")
      set_tests_properties("e2e.${name}" PROPERTIES LABELS "e2e;faults")
    elseif(suite MATCHES "(^|/)Monkey$")
      set_tests_properties("e2e.${name}" PROPERTIES LABELS "e2e;monkey")
    endif()
    if(name MATCHES "(^|[./])DISABLED_")
      set_tests_properties("e2e.${name}" PROPERTIES DISABLED TRUE)
    endif()
    # The case once more with the real kiv under kiv-lab-run in place of
    # kiv-sim, unless it is left out above.
    if(KIV_E2E_LAB_RUN_PATH AND NOT name MATCHES "${KIV_E2E_REAL_LEFT_OUT}"
       AND NOT name MATCHES "(^|[./])DISABLED_")
      add_test("real.e2e.${name}" "${KIV_E2E_HARNESS_PATH}" "--gtest_filter=${name}")
      set_tests_properties("real.e2e.${name}" PROPERTIES
        ENVIRONMENT "KIV_BIN_DIR=${KIV_E2E_BIN_DIR};KIV_SOURCE_DIR=${KIV_E2E_SOURCE_DIR};KIV_E2E_LAB_RUN=${KIV_E2E_LAB_RUN_PATH}"
        LABELS real
        TIMEOUT ${KIV_E2E_TIMEOUT}
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endif()
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  endif()
endforeach()

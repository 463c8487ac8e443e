# Lists the tests of QS_TESTS twice and fails unless both listings are the
# same and no case is shown as a dump of its bytes. A byte dump means a case
# struct without a PrintTo; it holds pointers, so it differs from run to run
# and would break `ctest -R` filters and `--rerun-failed`.
#   cmake -DQS_TESTS=path/to/qs_tests -P check_test_names.cmake
if(NOT QS_TESTS)
  message(FATAL_ERROR "QS_TESTS (the test executable) is not set")
endif()

foreach(run first second)
  execute_process(COMMAND "${QS_TESTS}" --gtest_list_tests
                  RESULT_VARIABLE status OUTPUT_VARIABLE listing_${run} ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${QS_TESTS} --gtest_list_tests failed (${status}): ${errors}")
  endif()
endforeach()

if(NOT listing_first STREQUAL listing_second)
  message(FATAL_ERROR "two listings of the same tests differ:\n--- first\n${listing_first}\n--- second\n${listing_second}")
endif()

string(REGEX MATCHALL "[^\n]*-byte object[^\n]*" dumps "${listing_first}")
if(dumps)
  list(JOIN dumps "\n" shown)
  message(FATAL_ERROR "cases shown as byte dumps (give their case struct a PrintTo):\n${shown}")
endif()

string(REGEX MATCHALL "\n  [^\n]*" cases "${listing_first}")
list(LENGTH cases count)
message(STATUS "${count} test names, the same in both listings, none a byte dump")

# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): lists every test that
# skipped in this run, with its reason, from the log the test programs append to.
if(EXISTS "${log}")
  file(READ "${log}" skipped)
  if(NOT skipped STREQUAL "")
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo
      "Skipped tests and why (PESALIBRA_REQUIRE_ALL=1 makes a skip fail, unless it is \"not on this machine\"):\n${skipped}")
  endif()
endif()

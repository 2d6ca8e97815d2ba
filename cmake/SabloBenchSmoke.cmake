# A smoke run of a bench: one short pass under the test command, so a bench that stops working is
# seen. Nothing is timed. Google Benchmark keeps exit code 0 when a case calls SkipWithError, so
# its console line for that fails the test too.
function(sablo_add_bench_smoke name)
  cmake_parse_arguments(PARSE_ARGV 1 smoke "" "TIMEOUT;WORKING_DIRECTORY" "COMMAND")
  if(NOT smoke_TIMEOUT)
    set(smoke_TIMEOUT 600)
  endif()
  if(smoke_WORKING_DIRECTORY)
    add_test(NAME ${name}.smoke COMMAND ${smoke_COMMAND} WORKING_DIRECTORY ${smoke_WORKING_DIRECTORY})
  else()
    add_test(NAME ${name}.smoke COMMAND ${smoke_COMMAND})
  endif()
  set_tests_properties(${name}.smoke PROPERTIES LABELS bench TIMEOUT ${smoke_TIMEOUT}
                       FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
endfunction()

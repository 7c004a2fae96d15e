# Read by ctest as it loads the tests (not by cmake): lists the suites of every test binary of a
# sanitized build directory and adds one entry per suite, since suites that choose an audio driver
# need a process of their own. Set before the include: prefix, dir, binaries, env.
# A binary that cannot list its tests (not built, or it fails at start) becomes one failing entry, so
# that no suite goes missing without a word.
foreach(binary IN LISTS binaries)
  set(exe "${dir}/tests/${binary}")
  execute_process(COMMAND "${exe}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    add_test("${prefix}.${binary}" /bin/sh -c "echo '${exe} could not list its tests (${result})'; exit 1")
    set_tests_properties("${prefix}.${binary}" PROPERTIES LABELS "${prefix}")
    continue()
  endif()
  # Suites start their line and end with a dot ("Module.", "Golden/GoldenRender."); test names are indented.
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
      continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    add_test("${prefix}.${suite}" "${exe}" "--gtest_filter=${suite}.*")
    set_tests_properties("${prefix}.${suite}" PROPERTIES LABELS "${prefix}" ENVIRONMENT "${env}" TIMEOUT 900
      FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
  endforeach()
endforeach()

# Read by ctest as it loads the tests (not by cmake): lists the suites of every test binary of a
# sanitized build directory and adds one entry per suite, since suites that choose an audio driver
# need a process of their own. Set before the include: prefix, dir, binaries, env, and left_out: the
# suites ("Suite") and tests ("Suite.Test") this build does not run.
# A binary that cannot list its tests (not built, or it fails at start) becomes one failing entry, so
# that no suite goes missing without a word.
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...) in ctest's reading
foreach(binary IN LISTS binaries)
  set(exe "${dir}/tests/${binary}")
  execute_process(COMMAND "${exe}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    add_test("${prefix}.${binary}" /bin/sh -c "echo '${exe} could not list its tests (${result})'; exit 1")
    set_tests_properties("${prefix}.${binary}" PROPERTIES LABELS "${prefix}")
    continue()
  endif()
  # Suites start their line and end with a dot ("Module.", "Golden/GoldenRender."); test names are
  # indented. A suite's entry runs the tests it keeps; a suite that keeps none has no entry.
  string(REPLACE "\n" ";" lines "${listing}")
  list(APPEND lines "end.")
  set(suite "")
  set(kept "")
  set(dropped "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([A-Za-z0-9_/]+)( +#.*)?$")
      if("${suite}.${CMAKE_MATCH_1}" IN_LIST left_out)
        list(APPEND dropped "${suite}.${CMAKE_MATCH_1}")
      else()
        list(APPEND kept "${CMAKE_MATCH_1}")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
      continue()
    endif()
    if(kept AND NOT suite IN_LIST left_out)
      set(filter "${suite}.*")
      if(dropped)
        list(JOIN dropped ":" negative)
        set(filter "${filter}-${negative}")
      endif()
      add_test("${prefix}.${suite}" "${exe}" "--gtest_filter=${filter}")
      set_tests_properties("${prefix}.${suite}" PROPERTIES LABELS "${prefix}" ENVIRONMENT "${env}" TIMEOUT 900
        FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(kept "")
    set(dropped "")
  endforeach()
endforeach()
cmake_policy(POP)

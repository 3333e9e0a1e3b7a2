# Configures the tree as a packager would and reads the thread-check switch it
# generates: a Release build has none, whether or not the option is asked
# for, and a Debug build has them. Run by ctest:
#   cmake -DSOURCE=<tree> -DWORK=<scratch directory> -P release_thread_checks.cmake
cmake_minimum_required(VERSION 3.25)

# build type | ORVANE_THREAD_CHECKS asked for (empty: not given) | expected
set(cases "Release||0" "Release|ON|0" "Debug||1")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 type)
  list(GET parts 1 asked)
  list(GET parts 2 expected)
  set(option "")
  if(asked)
    set(option "-DORVANE_THREAD_CHECKS=${asked}")
  endif()
  set(dir "${WORK}/${n}")
  math(EXPR n "${n} + 1")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${dir}" -G Ninja -DCMAKE_BUILD_TYPE=${type} ${option}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring a ${type} build ${option} failed")
  endif()
  file(STRINGS "${dir}/src/generated/common/base/thread_check_config.h" line
       REGEX "^#define ORVANE_THREAD_CHECKS_ENABLED")
  file(REMOVE_RECURSE "${dir}")
  if(NOT line STREQUAL "#define ORVANE_THREAD_CHECKS_ENABLED ${expected}")
    message(FATAL_ERROR "a ${type} build ${option} has '${line}', expected ${expected}")
  endif()
  message(STATUS "${type} ${option}: thread checks ${expected}")
endforeach()

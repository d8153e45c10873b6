# takt_gtest(target [TIMEOUT seconds] [PRINTED_NAMES] [ENVIRONMENT VAR=value...])
#   Registers every case of the GoogleTest program `target` as a CTest test
#   of its own, listed from the program after each build, so that ctest -R
#   picks one case and ctest -j runs cases side by side. Names are
#   Suite.Test, and Instance/Suite.Test/row for a table of cases: the name
#   the table gives the row, or else its index. PRINTED_NAMES names an
#   unnamed row by its printed value instead, for tables whose operator<<
#   prints a name (the default leaves values out, because a struct without
#   one prints as bytes, pointers included, which change from build to
#   build). TIMEOUT is for cases that start a child process that could
#   hang. ENVIRONMENT (VAR=value ...) is set for every case. Labels come
#   from the suite's folder (tests/CMakeLists.txt).
include(GoogleTest)

function(takt_gtest target)
  cmake_parse_arguments(ARG "PRINTED_NAMES" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  set(options)
  if(NOT ARG_PRINTED_NAMES)
    list(APPEND options NO_PRETTY_VALUES)
  endif()
  set(properties)
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(properties)
    list(APPEND options PROPERTIES ${properties})
  endif()
  # The listing runs during the build, beside other jobs: the default of
  # five seconds is short on a busy machine.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${options})
endfunction()

# Installs the build into a fresh prefix and checks what lands there: the
# programs under bin/, the README, both examples and the README's picture
# under share/doc/ringflow, --help naming that README, and no result file of
# a run of the examples in the source tree.
#
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch prefix> -P installcheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(expected
  bin/ringflow
  bin/ringflow-plot
  share/doc/ringflow/README.md
  share/doc/ringflow/examples/karate-average.svg
  share/doc/ringflow/examples/joblist.csv
  share/doc/ringflow/examples/klist.csv
  share/doc/ringflow/examples/karate.csv
  share/doc/ringflow/examples/bilateral/joblist.csv
  share/doc/ringflow/examples/bilateral/klist.csv
  share/doc/ringflow/examples/bilateral/sixagents.csv)
file(GLOB_RECURSE found RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT expected)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${found}\nexpected:\n  ${expected}")
endif()

execute_process(COMMAND "${PREFIX}/bin/ringflow" --version RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version STREQUAL "ringflow ${VERSION}\n")
  message(FATAL_ERROR "installed ringflow --version: status ${status}, output '${version}'")
endif()
execute_process(COMMAND "${PREFIX}/bin/ringflow-plot" --version RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version STREQUAL "ringflow-plot ${VERSION}\n")
  message(FATAL_ERROR "installed ringflow-plot --version: status ${status}, output '${version}'")
endif()
# --help names the README where it was installed, found from the program.
execute_process(COMMAND "${PREFIX}/bin/ringflow" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
file(REAL_PATH "${PREFIX}" realprefix)
string(FIND "${help}" "\n  ${realprefix}/share/doc/ringflow/README.md\n" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "installed ringflow --help does not name ${realprefix}/share/doc/ringflow/README.md:\n${help}")
endif()
file(REMOVE_RECURSE "${PREFIX}")

# cmake -DCHANGELOG=debian/changelog -DVERSION=<project version> -P check_version.cmake
# Fails unless the newest changelog entry carries the project's version
# (a Debian revision after "-" aside).
file(STRINGS ${CHANGELOG} _first LIMIT_COUNT 1)
if(NOT _first MATCHES "^quasarium \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: the first line names no quasarium version: ${_first}")
endif()
string(REGEX REPLACE "-[^-]*$" "" _upstream "${CMAKE_MATCH_1}")
if(NOT _upstream STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} is at version ${CMAKE_MATCH_1}, the project (CMakeLists.txt) at ${VERSION}")
endif()
message(STATUS "debian/changelog and the project agree: ${VERSION}")

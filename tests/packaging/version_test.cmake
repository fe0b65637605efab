# The version the utility prints (the project's VERSION) is the one the packages carry: the
# upstream part of debian/changelog's newest entry and the newest release of the AppStream
# description. Run with -DEXPECTED=<version> -DSOURCE_DIR=<the source tree>.
set(problems "")

file(STRINGS "${SOURCE_DIR}/debian/changelog" newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^zantrel-unlock \\(([0-9]+:)?([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog: cannot read the version of its first line: ${newest}")
endif()
# The upstream version is what stands between the epoch and the last hyphen.
string(REGEX REPLACE "-[^-]*$" "" upstream "${CMAKE_MATCH_2}")
if(NOT upstream STREQUAL EXPECTED)
  string(APPEND problems "debian/changelog's newest entry is ${upstream}; ")
endif()

file(READ "${SOURCE_DIR}/data/io.github.zantrel.ZantrelUnlock.metainfo.xml" metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\"")
  message(FATAL_ERROR "the AppStream description lists no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL EXPECTED)
  string(APPEND problems "the AppStream description's newest release is ${CMAKE_MATCH_1}; ")
endif()

if(problems)
  message(FATAL_ERROR "${problems}the project's version (CMakeLists.txt) is ${EXPECTED}")
endif()
message(STATUS "debian/changelog and the AppStream description are at ${EXPECTED}")

# Built from Debian's sources, so that it carries each preset's sanitizer and also exists for Windows.
set(GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "The sources of GoogleTest and GoogleMock")

add_library(googletest STATIC EXCLUDE_FROM_ALL
  ${GOOGLETEST_SOURCES}/googletest/src/gtest-all.cc
  ${GOOGLETEST_SOURCES}/googlemock/src/gmock-all.cc)
target_include_directories(googletest SYSTEM
  PUBLIC ${GOOGLETEST_SOURCES}/googletest/include ${GOOGLETEST_SOURCES}/googlemock/include
  PRIVATE ${GOOGLETEST_SOURCES}/googletest ${GOOGLETEST_SOURCES}/googlemock)

# The few shapes that every folder's CMakeLists.txt is made of.

# Adds each folder below PARENT that has a CMakeLists.txt.
function(ulvermon_add_folders parent)
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*/CMakeLists.txt)
  foreach(list ${lists})
    get_filename_component(folder ${list} DIRECTORY)
    add_subdirectory(${folder})
  endforeach()
endfunction()

# ulvermon_room(NAME USES...): a library of every source in this folder and below it.
function(ulvermon_room name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp *.h)
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

include(GoogleTest)

# The program NAME_test, labelled with its folder's name. In the simulation each of its tests runs in a process of its
# own, NAME.SUITE.TEST, since what the library keeps for the life of a process (its log, its tables, its counters)
# would otherwise carry over from one test to the next, and a failed test would not replay alone. Under Wine a program
# runs whole: each start of a program costs seconds there. ULVERMON_TEST_COST, when a folder sets it, makes ctest start
# that folder's tests first, before it has timed them.
function(ulvermon_test_program name sources)
  if(ULVERMON_FUZZ)
    return()
  endif()
  add_executable(${name}_test ${sources})
  target_link_libraries(${name}_test PRIVATE test_main fakes ${ARGN})
  get_filename_component(label ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name}_test)
    set_tests_properties(${name} PROPERTIES LABELS ${label} FIXTURES_REQUIRED built)
  else()
    set(cost 0)
    if(DEFINED ULVERMON_TEST_COST)
      set(cost ${ULVERMON_TEST_COST})
    endif()
    gtest_discover_tests(${name}_test TEST_PREFIX ${name}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS ${label} COST ${cost})
  endif()
endfunction()

# ulvermon_contract_test(NAME USES...): this folder's *_test.cpp, run in the simulation and under Wine.
function(ulvermon_contract_test name)
  file(GLOB sources CONFIGURE_DEPENDS *_test.cpp)
  ulvermon_test_program(${name} "${sources}" ${ARGN})
endfunction()

# ulvermon_sim_test(NAME USES...): this folder's *_test.cpp, run in the simulation.
function(ulvermon_sim_test name)
  if(NOT WIN32)
    ulvermon_contract_test(${name} ${ARGN})
  endif()
endfunction()

# ulvermon_wine_test(NAME USES...): wine_NAME_test from NAME_test.cpp, run under Wine.
function(ulvermon_wine_test name)
  ulvermon_test_program(wine_${name} ${name}_test.cpp ${ARGN})
endfunction()

# ulvermon_stand_in(NAME SOURCES...): NAME.dll, the tests' own version of a library outside the monitor.
function(ulvermon_stand_in name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "")
endfunction()

# ulvermon_fuzz(NAME USES...): NAME_fuzz from NAME_fuzz.cpp; as a test it runs for a few seconds.
function(ulvermon_fuzz name)
  add_executable(${name}_fuzz ${name}_fuzz.cpp)
  target_link_libraries(${name}_fuzz PRIVATE fakes ${ARGN})
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  add_test(NAME ${name}_fuzz COMMAND ${name}_fuzz -max_total_time=10 -seed=1)
  set_tests_properties(${name}_fuzz PROPERTIES LABELS fuzz)
endfunction()

# ulvermon_bench(NAME USES...): NAME_bench from NAME_bench.cpp, which scripts/bench runs under Wine.
function(ulvermon_bench name)
  add_executable(${name}_bench ${name}_bench.cpp)
  target_link_libraries(${name}_bench PRIVATE fakes ${ARGN})
endfunction()

# Includes each NAME.cmake of this folder: one for each program, beside its source.
macro(ulvermon_include_programs)
  file(GLOB programs CONFIGURE_DEPENDS *.cmake)
  foreach(program ${programs})
    include(${program})
  endforeach()
endmacro()

# ulvermon_needs_spooler(PROGRAM): puts the stand-in spoolss.dll beside a Windows program, where Wine looks first.
function(ulvermon_needs_spooler program)
  if(WIN32)
    add_custom_target(${program}_spooler
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:spooler_stand_in> ${CMAKE_CURRENT_BINARY_DIR})
    add_dependencies(${program} ${program}_spooler)
  endif()
endfunction()

# Where the tests find the sample model's data, and a copy of the DLL beside it: see tools/.
set(ULVERMON_SAMPLE_FOLDER ${PROJECT_BINARY_DIR}/sample)

# ulvermon_hosts_dll(PROGRAM): for a Windows program that loads the shipped DLL, whose path it gets as ULVERMON_DLL.
# It loads the copy that reads the sample model.
function(ulvermon_hosts_dll program)
  ulvermon_needs_spooler(${program})
  add_dependencies(${program} sample_model_data)
  target_compile_definitions(${program} PRIVATE ULVERMON_DLL="${ULVERMON_SAMPLE_FOLDER}/Ulvermon.dll")
endfunction()

# For a Windows folder whose tests are added by hand: each first has ctest build what the tests run (see the test
# "build" at the top).
function(ulvermon_tests_need_build)
  get_property(tests DIRECTORY PROPERTY TESTS)
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED built)
endfunction()

# Not called Quennet.dll here, where the programs of this folder would load it; the test installs it under that name.
ulvermon_stand_in(log_library_stand_in log_library_stand_in.cpp)

add_executable(log_writer log_writer.cpp)
target_link_libraries(log_writer PRIVATE logging)

ulvermon_wine_test(logging logging)
add_dependencies(wine_logging_test log_library_stand_in log_writer)
# It empties the log folder and installs a log library, which every other program would notice.
set_tests_properties(wine_logging PROPERTIES RUN_SERIAL ON)

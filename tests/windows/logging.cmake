# Not called Quennet.dll here, where the programs of this folder would load it; the test installs it under that name.
ulvermon_stand_in(log_library_stand_in log_library_stand_in.cpp)
# The same, needing a library of its own, which is built beside the test program and so not beside the stand-in.
add_library(log_library_helper SHARED log_library_helper.cpp)
set_target_properties(log_library_helper PROPERTIES PREFIX "")
ulvermon_stand_in(log_library_with_helper log_library_stand_in.cpp)
target_compile_definitions(log_library_with_helper PRIVATE WITH_HELPER)
target_link_libraries(log_library_with_helper PRIVATE log_library_helper)

add_executable(log_writer log_writer.cpp)
target_link_libraries(log_writer PRIVATE logging)

ulvermon_wine_test(logging logging)
add_dependencies(wine_logging_test log_library_stand_in log_library_with_helper log_writer)
# It empties the log folder and installs a log library, which every other program would notice.
set_tests_properties(wine_logging PROPERTIES RUN_SERIAL ON)

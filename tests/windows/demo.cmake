add_executable(demo demo.cpp)
target_link_libraries(demo PRIVATE fakes)
ulvermon_hosts_dll(demo)

ulvermon_stand_in(port_service_stand_in ../fakes/port_service.cpp port_service_stand_in.def)
target_include_directories(port_service_stand_in PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(port_service_stand_in PRIVATE base)

add_executable(wine_ports_test ports_test.cpp ../ports/port_settings_test.cpp)
target_link_libraries(wine_ports_test PRIVATE test_main fakes ports)
add_dependencies(wine_ports_test spooler_stand_in port_service_stand_in)
add_test(NAME wine_ports COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-test-network ${PROJECT_SOURCE_DIR}/scripts/wine
                                 $<TARGET_FILE:wine_ports_test>)

add_executable(wine_serial_test serial_test.cpp)
target_link_libraries(wine_serial_test PRIVATE test_main fakes ports)
add_dependencies(wine_serial_test spooler_stand_in)
add_test(NAME wine_serial COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/serial_test.sh $<TARGET_FILE:wine_serial_test>)

set_tests_properties(wine_ports wine_serial PROPERTIES LABELS windows)

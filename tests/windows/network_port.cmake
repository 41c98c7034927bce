add_executable(wine_network_port_test network_port_test.cpp)
target_link_libraries(wine_network_port_test PRIVATE test_main fakes netio)
add_test(NAME wine_network_port COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-test-network ${PROJECT_SOURCE_DIR}/scripts/wine
                                        $<TARGET_FILE:wine_network_port_test>)
set_tests_properties(wine_network_port PROPERTIES LABELS windows)

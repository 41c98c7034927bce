add_executable(wine_snmp_agent_test snmp_agent_test.cpp)
target_link_libraries(wine_snmp_agent_test PRIVATE test_main fakes netio)
add_test(NAME wine_snmp_agent
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-test-network ${CMAKE_CURRENT_SOURCE_DIR}/snmp_agent_test.sh
                 ${PROJECT_SOURCE_DIR}/scripts/wine $<TARGET_FILE:wine_snmp_agent_test>)
set_tests_properties(wine_snmp_agent PROPERTIES LABELS windows TIMEOUT 240)

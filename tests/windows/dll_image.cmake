add_test(NAME dll_image COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dll_image_test.sh ${PROJECT_BINARY_DIR}/Ulvermon.dll)
set_tests_properties(dll_image PROPERTIES LABELS windows)

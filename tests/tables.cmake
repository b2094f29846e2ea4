# Tables: columns as curves, read through the reader itself.
tolmar_add_test(table_tests TableReadTest.cpp)
target_link_libraries(table_tests PRIVATE fits_reader)

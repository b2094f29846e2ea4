# The HDU scan: names, tables, records, the header listing and the debug log.
tolmar_add_test(scan_tests ScanTest.cpp)
target_link_libraries(scan_tests PRIVATE fits_reader)

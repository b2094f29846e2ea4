# Tables: columns as curves and catalogs as point meshes, read through the reader itself.
tolmar_add_test(table_tests TableReadTest.cpp CatalogTest.cpp)
target_link_libraries(table_tests PRIVATE fits_reader)
target_include_directories(table_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

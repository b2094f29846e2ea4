# Bounded memory: what the process can get, and the reads refused before they
# allocate what it cannot; the plug-in's own expansion of compressed files.
tolmar_add_test(memory_tests MemoryTest.cpp)
target_link_libraries(memory_tests PRIVATE fits_reader)

tolmar_add_test(compressed_tests CompressedFileTest.cpp LzwStreamTest.cpp)
find_package(BZip2 REQUIRED)
target_link_libraries(compressed_tests PRIVATE fits_reader ZLIB::ZLIB BZip2::BZip2)

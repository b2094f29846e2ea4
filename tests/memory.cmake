# Bounded memory: what the process can get, and the reads refused before they
# allocate what it cannot; the plug-in's own expansion of compressed files.
tolmar_add_test(memory_tests MemoryTest.cpp)
target_link_libraries(memory_tests PRIVATE fits_reader)

# The data reads: GetVar, GetMesh and GetVectorVar on the reader itself.
tolmar_add_test(read_tests ReadTest.cpp BandReadTest.cpp BlockedReadTest.cpp DirectReadTest.cpp
  ReadOptionsTest.cpp
  ConcurrentReportTest.cpp)
target_link_libraries(read_tests PRIVATE fits_reader)

# The open itself: what is checked is what CFITSIO parses, whatever is renamed
# over the path meanwhile. Its own program, since it stands in for CFITSIO's open.
tolmar_add_test(open_tests OpenSwapTest.cpp)
target_link_libraries(open_tests PRIVATE fits_reader ${CMAKE_DL_LIBS})

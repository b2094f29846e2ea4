# HEALPix maps: tables of a map's pixels as meshes, against healpy and the library's centres.
tolmar_add_test(healpix_tests HealpixTest.cpp)
target_link_libraries(healpix_tests PRIVATE fits_reader)
target_include_directories(healpix_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${HEALPIX_INCLUDE_DIRS})

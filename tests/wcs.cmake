# World coordinates: the sky frame and the world meshes.
tolmar_add_test(wcs_tests SkyFrameTest.cpp SkySphereTest.cpp WorldCoordinatesTest.cpp
  PlacementTest.cpp ConversionTest.cpp HeaderCardTest.cpp)
target_link_libraries(wcs_tests PRIVATE fits_reader)
target_include_directories(wcs_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

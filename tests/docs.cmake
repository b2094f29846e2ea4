# The README and the ParaView helper it sends users to.
add_test(NAME ReadmeStaysInTheRepository
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_readme.sh ${PROJECT_SOURCE_DIR})
# The sample's world export, as `make demo` writes it, for the helper to open.
add_test(NAME ParaViewLookSampleExport
  COMMAND fitsprobe --coordinates world --tables read --spectral-scale auto
    --export ${CMAKE_CURRENT_BINARY_DIR}/paraview-look ${PROJECT_BINARY_DIR}/sample/sample.fits)
set_tests_properties(ParaViewLookSampleExport PROPERTIES FIXTURES_SETUP paraview_look_export)
add_test(NAME ParaViewLook
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_paraview_look.sh
    ${PROJECT_SOURCE_DIR}/tools/paraview/paraview-look ${CMAKE_CURRENT_BINARY_DIR}/paraview-look)
set_tests_properties(ParaViewLook PROPERTIES FIXTURES_REQUIRED paraview_look_export
  SKIP_RETURN_CODE 77)

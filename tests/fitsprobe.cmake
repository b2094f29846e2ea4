# fitsprobe end to end: the built tool run on fixtures, its outputs read back with VTK.
find_package(VTK 9.1 REQUIRED COMPONENTS IOXML IOImage)
find_package(nlohmann_json REQUIRED)

tolmar_add_test(FitsprobeTest FitsprobeTest.cpp)
target_link_libraries(FitsprobeTest PRIVATE fitsprobe_core Tolmar::database VTK::IOXML
  VTK::IOImage nlohmann_json::nlohmann_json)
# The broken plug-ins are the host suite's; the tool must refuse them as the loader does.
target_compile_definitions(FitsprobeTest PRIVATE
  FITSPROBE_PATH="$<TARGET_FILE:fitsprobe>"
  NO_MDSERVER_PLUGIN_PATH="$<TARGET_FILE:tolmar_test_plugin_no_mdserver>"
  OLD_VERSION_PLUGIN_PATH="$<TARGET_FILE:tolmar_test_plugin_old_version>")
add_dependencies(FitsprobeTest fitsprobe tolmar_test_plugin_no_mdserver
  tolmar_test_plugin_old_version)

# The tool under mpirun, as a parallel host engine would run it.
find_package(MPI REQUIRED COMPONENTS C)
target_compile_definitions(FitsprobeTest PRIVATE MPIEXEC_PATH="${MPIEXEC_EXECUTABLE}"
  SAMPLE_PATH="${PROJECT_BINARY_DIR}/sample/sample.fits")
add_dependencies(FitsprobeTest fits_sample)

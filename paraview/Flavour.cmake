# The ParaView reader: when Debian's paraview-dev is installed, the host layer
# and the plug-in are built once more against ParaView's VTK, with the reader,
# in their own tree (build/paraview, the project in this folder), and its
# tests join CTest. Sanitizer builds leave it out: ParaView's libraries are
# not instrumented.
option(TOLMAR_PARAVIEW "Build the ParaView reader when paraview-dev is installed" ON)

set(tolmar_paraview_skipped "")
if(NOT TOLMAR_PARAVIEW)
  set(tolmar_paraview_skipped "TOLMAR_PARAVIEW is off")
elseif(TOLMAR_SANITIZE OR TOLMAR_TSAN OR TOLMAR_FUZZ)
  set(tolmar_paraview_skipped "not in sanitizer builds")
else()
  find_path(TOLMAR_PARAVIEW_CONFIG_DIR NAMES paraview-config.cmake
    PATH_SUFFIXES "lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/paraview-5.11" "lib/cmake/paraview-5.11")
  find_program(TOLMAR_PVBATCH pvbatch)
  if(NOT TOLMAR_PARAVIEW_CONFIG_DIR OR NOT TOLMAR_PVBATCH)
    set(tolmar_paraview_skipped "paraview and paraview-dev are not installed")
  else()
    # ParaView's Python modules and its VTK's wrapping hierarchy.
    set(TOLMAR_PARAVIEW_PYTHON_ROOT "${PROJECT_BINARY_DIR}/python3-paraview")
    execute_process(
      COMMAND "${CMAKE_CURRENT_LIST_DIR}/tools/unpack-python.sh" "${TOLMAR_PARAVIEW_PYTHON_ROOT}"
      RESULT_VARIABLE unpacked ERROR_VARIABLE unpack_error)
    if(NOT unpacked EQUAL 0)
      string(STRIP "${unpack_error}" unpack_error)
      set(tolmar_paraview_skipped "python3-paraview cannot be unpacked: ${unpack_error}")
    endif()
  endif()
endif()

if(tolmar_paraview_skipped)
  message(STATUS "ParaView reader: skipped (${tolmar_paraview_skipped})")
else()
  message(STATUS "ParaView reader: built in ${PROJECT_BINARY_DIR}/paraview")
  include(ExternalProject)
  ExternalProject_Add(paraview_reader
    SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}"
    BINARY_DIR "${PROJECT_BINARY_DIR}/paraview"
    CMAKE_ARGS
      "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
      "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
      "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
      "-DTOLMAR_PARAVIEW_PYTHON_ROOT=${TOLMAR_PARAVIEW_PYTHON_ROOT}"
    # The sources are this project's own: every build looks at them again.
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
endif()

if(TOLMAR_BUILD_TESTS)
  if(tolmar_paraview_skipped)
    add_test(NAME ParaViewReader COMMAND ${CMAKE_COMMAND} -E echo
      "ParaView reader tests skipped: ${tolmar_paraview_skipped}")
    set_tests_properties(ParaViewReader PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
  else()
    add_executable(paraview_fixtures "${CMAKE_CURRENT_LIST_DIR}/tests/make_fixtures.cpp")
    target_link_libraries(paraview_fixtures PRIVATE PkgConfig::CFITSIO)
    set(run "${CMAKE_CURRENT_LIST_DIR}/tests/run-pvbatch.sh")
    set(environment
      "TOLMAR_PARAVIEW_PYTHON_ROOT=${TOLMAR_PARAVIEW_PYTHON_ROOT}"
      "TOLMAR_READER_PLUGIN=${PROJECT_BINARY_DIR}/paraview/lib/paraview-5.11/plugins/TolmarFITSReader/TolmarFITSReader.so"
      "TOLMAR_FITSPROBE=$<TARGET_FILE:fitsprobe>"
      "TOLMAR_FIXTURES=$<TARGET_FILE:paraview_fixtures>"
      "TOLMAR_SAMPLE=${PROJECT_BINARY_DIR}/sample/sample.fits"
      "TOLMAR_TEST_DIR=${PROJECT_BINARY_DIR}/paraview-tests")
    add_test(NAME ParaViewReader.ThroughPvbatch
      COMMAND ${run} "${CMAKE_CURRENT_LIST_DIR}/tests/reader_tests.py")
    find_package(MPI REQUIRED COMPONENTS C)
    add_test(NAME ParaViewReader.TwoRanks
      COMMAND ${run} --ranks 2 "${MPIEXEC_EXECUTABLE}"
        "${CMAKE_CURRENT_LIST_DIR}/tests/pieces_test.py")
    set_tests_properties(ParaViewReader.ThroughPvbatch ParaViewReader.TwoRanks PROPERTIES
      ENVIRONMENT "${environment}" SKIP_RETURN_CODE 77 TIMEOUT 600
      RESOURCE_LOCK paraview_tests)
  endif()
endif()

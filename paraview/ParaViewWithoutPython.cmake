# Debian's paraview-dev declares ParaView's and VTK's Python modules as
# imported targets, and CMake refuses the package when their files are
# missing: they come with python3-paraview, which cannot be installed beside
# the system VTK's Python. The reader needs no Python, so it is configured
# through copies of the two package files with Python off, which include
# everything else from the package where it lies; the clients' targets
# (pvpython among them) are left out too.
function(tolmar_paraview_without_python out_dir)
  find_path(paraview_config_dir NAMES paraview-config.cmake
    PATH_SUFFIXES "lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/paraview-5.11" "lib/cmake/paraview-5.11")
  if(NOT paraview_config_dir)
    message(FATAL_ERROR "No ParaView 5.11 CMake package (paraview-dev) found.")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/paraview-without-python")
  file(READ "${paraview_config_dir}/vtk/vtk-config.cmake" vtk_config)
  string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${paraview_config_dir}/vtk" vtk_config
    "${vtk_config}")
  string(REPLACE "set(\"\${CMAKE_FIND_PACKAGE_NAME}_WRAP_PYTHON\" \"ON\")"
    "set(\"\${CMAKE_FIND_PACKAGE_NAME}_WRAP_PYTHON\" \"OFF\")" vtk_config "${vtk_config}")
  file(WRITE "${dir}/vtk/vtk-config.cmake" "${vtk_config}")
  configure_file("${paraview_config_dir}/vtk/vtk-config-version.cmake"
    "${dir}/vtk/vtk-config-version.cmake" COPYONLY)

  file(READ "${paraview_config_dir}/paraview-config.cmake" paraview_config)
  string(REPLACE "PATHS \"\${CMAKE_CURRENT_LIST_DIR}/vtk\"" "PATHS \"${dir}/vtk\""
    paraview_config "${paraview_config}")
  string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${paraview_config_dir}" paraview_config
    "${paraview_config}")
  string(REPLACE "set(PARAVIEW_USE_PYTHON \"ON\")" "set(PARAVIEW_USE_PYTHON \"OFF\")"
    paraview_config "${paraview_config}")
  # Its executables' targets name pvpython, which comes with python3-paraview too.
  string(REPLACE "include(\"${paraview_config_dir}/ParaViewTools-targets.cmake\" OPTIONAL)" ""
    paraview_config "${paraview_config}")
  string(REPLACE "if (ON) # PARAVIEW_USE_PYTHON" "if (OFF) # PARAVIEW_USE_PYTHON"
    paraview_config "${paraview_config}")
  file(WRITE "${dir}/paraview-config.cmake" "${paraview_config}")
  configure_file("${paraview_config_dir}/paraview-config-version.cmake"
    "${dir}/paraview-config-version.cmake" COPYONLY)
  set(${out_dir} "${dir}" PARENT_SCOPE)
endfunction()

# The wrapping hierarchy of ParaView's VTK modules also comes with
# python3-paraview; with the package unpacked under `root` (by
# tools/unpack-python.sh), the modules' hierarchy files are taken from there.
function(tolmar_paraview_hierarchy_from root)
  get_property(targets DIRECTORY PROPERTY IMPORTED_TARGETS)
  foreach(target IN LISTS targets)
    get_property(hierarchy TARGET ${target} PROPERTY INTERFACE_vtk_module_hierarchy)
    if(hierarchy AND NOT EXISTS "${hierarchy}")
      if(NOT EXISTS "${root}${hierarchy}")
        message(FATAL_ERROR "No wrapping hierarchy for ${target}: neither ${hierarchy} nor "
          "${root}${hierarchy} exists; unpack python3-paraview with tools/unpack-python.sh.")
      endif()
      set_property(TARGET ${target} PROPERTY INTERFACE_vtk_module_hierarchy "${root}${hierarchy}")
    endif()
  endforeach()
endfunction()

# The stand-in host framework, and the loader's refusals of broken plug-ins.
add_library(tolmar_test_plugin_no_mdserver MODULE plugins/NoMDServerPlugin.cpp)
add_library(tolmar_test_plugin_old_version MODULE plugins/OldVersionPlugin.cpp)

tolmar_add_test(HostTest HostTest.cpp)
target_link_libraries(HostTest PRIVATE Tolmar::database Tolmar::vtk_light)
target_compile_definitions(HostTest PRIVATE
  NO_MDSERVER_PLUGIN_PATH="$<TARGET_FILE:tolmar_test_plugin_no_mdserver>"
  OLD_VERSION_PLUGIN_PATH="$<TARGET_FILE:tolmar_test_plugin_old_version>")
add_dependencies(HostTest tolmar_test_plugin_no_mdserver tolmar_test_plugin_old_version)

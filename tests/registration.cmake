# The plug-in as the host sees it: loaded by path, identity, factory and exports.
tolmar_add_test(PluginRegistrationTest PluginRegistrationTest.cpp)
target_link_libraries(PluginRegistrationTest PRIVATE Tolmar::database)

add_test(NAME PluginExports
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:MFITSDatabase>)

# The plug-in tests load the built library by path (they do not link it), and a check of what
# the library exports and leaves undefined.
if(TARGET velmor AND TARGET velmor_plugin_tests)
  target_compile_definitions(velmor_plugin_tests PRIVATE VELMOR_PLUGIN_FILE="$<TARGET_FILE:velmor>")
  add_dependencies(velmor_plugin_tests velmor)
  add_test(NAME velmor_plugin_symbols
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:velmor> -DNM=${CMAKE_NM}
      -P ${CMAKE_CURRENT_LIST_DIR}/symbols.cmake)
endif()

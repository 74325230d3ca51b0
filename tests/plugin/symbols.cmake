# Fails unless LIBRARY exports exactly Qt's two plug-in entry points and every symbol it leaves
# undefined is defined by the libraries it names as dependencies (ldd -r binds them all).
foreach(var LIBRARY NM)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "qt_plugin_instance;qt_plugin_query_metadata")
  message(FATAL_ERROR "exported symbols beyond the plug-in entry points:\n${defined}")
endif()

execute_process(COMMAND ldd -r ${LIBRARY} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "undefined symbol|not found")
  message(FATAL_ERROR "unresolved dependencies or symbols:\n${out}${err}")
endif()
message(STATUS "exports: ${names}; all undefined symbols bound")

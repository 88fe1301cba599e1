# The JavaScript host's scripts (web/host/), for the bundles that carry it:
# the WebAssembly build's corvelle.js and the WPE extension's.
#
# corvelle_host_names(OUT): writes OUT, a script whose corvelleHostNames()
# answers the plug-in object's names that types/corvelle.d.ts declares (the
# four callback properties and the 23 methods; the plug-in enumerates none).
# Made when CMake configures, and again when the declarations change.
set(CORVELLE_HOST_DIR ${CMAKE_CURRENT_LIST_DIR}/../web/host)
set(CORVELLE_HOST_DECLARATIONS ${CMAKE_CURRENT_LIST_DIR}/../types/corvelle.d.ts)

function(corvelle_host_names out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CORVELLE_HOST_DECLARATIONS})
  file(READ ${CORVELLE_HOST_DECLARATIONS} declared)
  set(host_names)
  foreach(type CorvelleEventProperty CorvelleMethodName)
    string(REGEX MATCH "type ${type} =[^;]*;" union "${declared}")
    string(REGEX MATCHALL "'[A-Za-z]+'" names "${union}")
    list(APPEND host_names ${names})
  endforeach()
  list(LENGTH host_names host_name_count)
  if(NOT host_name_count EQUAL 27)
    message(FATAL_ERROR "types/corvelle.d.ts declares ${host_name_count} names of the plug-in "
                        "object, not the 4 callback properties and the 23 methods")
  endif()
  list(JOIN host_names ", " host_names)
  file(CONFIGURE OUTPUT ${out} CONTENT
    "// Made by cmake/HostScripts.cmake from types/corvelle.d.ts.
/* exported corvelleHostNames */
function corvelleHostNames() {
  'use strict';
  return [@host_names@];
}
" @ONLY)
endfunction()

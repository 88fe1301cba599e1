# Builds each probe of tests/layers.cmake, each a lower layer's include of a
# higher layer's header, and passes when every one fails to compile because
# that header is not found.  A probe that compiles, or fails for another
# reason, fails the test.
# Usage: cmake -D BUILD_DIR=<build> -D CONFIG=<config>
#              -D PROBES=<target>=<header>,... -P check_layer_probes.cmake
string(REPLACE "," ";" probes "${PROBES}")
if(NOT probes)
  message(FATAL_ERROR "no probes given")
endif()
set(failures 0)
foreach(probe IN LISTS probes)
  string(REPLACE "=" ";" parts "${probe}")
  list(GET parts 0 target)
  list(GET parts 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --config ${CONFIG} --target ${target}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REPLACE "." "\\." header_pattern "${header}")
  # GCC: "<header>: No such file or directory"; clang: "'<header>' file not found".
  if(status EQUAL 0)
    message("${target}: compiled, but ${header} must be out of its reach")
    math(EXPR failures "${failures} + 1")
  elseif(NOT output MATCHES "${header_pattern}(: No such file or directory|' file not found)")
    message("${target}: failed, but not because ${header} was not found:\n${output}")
    math(EXPR failures "${failures} + 1")
  else()
    message("${target}: ${header} is out of reach, as it must be")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer probe(s) not refused as they must be")
endif()

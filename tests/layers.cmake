# The layers as built: an include of a higher layer's header does not compile
# in a lower layer (cmake/CorvelleLayers.cmake).  For each layer but the top
# one, a probe that includes a header of the layer right above it, compiled
# with exactly the include directories and definitions that the layer gives
# whoever links it; the probes are not part of the normal build, and
# include_layers_build builds each and passes when each fails for that reason.
get_property(corvelle_layers GLOBAL PROPERTY CORVELLE_LAYERS)
set(corvelle_layer_probes)
set(lower "")
foreach(layer IN LISTS corvelle_layers)
  if(lower)
    get_property(headers GLOBAL PROPERTY CORVELLE_LAYER_HEADERS_${layer})
    list(GET headers 0 header)
    set(probe corvelle_${lower}_includes_${layer})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/layer_probes/${probe}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${layer}/${header}\"\n")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
    target_include_directories(${probe} PRIVATE
      $<TARGET_PROPERTY:corvelle_${lower},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${probe} PRIVATE
      $<TARGET_PROPERTY:corvelle_${lower},INTERFACE_COMPILE_DEFINITIONS>)
    list(APPEND corvelle_layer_probes "${probe}=${layer}/${header}")
  endif()
  set(lower ${layer})
endforeach()
string(JOIN "," corvelle_layer_probes ${corvelle_layer_probes})
add_test(NAME include_layers_build
         COMMAND ${CMAKE_COMMAND} -D BUILD_DIR=${CMAKE_BINARY_DIR} -D CONFIG=$<CONFIG>
                 -D PROBES=${corvelle_layer_probes}
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_layer_probes.cmake)
set_tests_properties(include_layers_build PROPERTIES TIMEOUT 300)

# What the build cannot see (tests/check_layers.sh): the stand-in and the
# simulated service keep to their own sides, every include of the plug-in is
# spelled from the repository root, and no include cycle; the checker itself
# is tested on planted trees.
add_test(NAME include_layers
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_layers.sh ${PROJECT_SOURCE_DIR})
add_test(NAME include_layers_checker
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.sh
                 ${CMAKE_CURRENT_LIST_DIR}/check_layers.sh)

# The include graph of the plug-in and the platform stand-ins runs one way
# (tests/check_layers.sh); the checker itself is tested on planted trees.
add_test(NAME include_layers
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_layers.sh ${PROJECT_SOURCE_DIR})
add_test(NAME include_layers_checker
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_layers_test.sh
                 ${CMAKE_CURRENT_SOURCE_DIR}/check_layers.sh)

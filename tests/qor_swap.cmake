# The plug-in built here, run against a minimal libQor of its own
# (tests/minimal_qor, built by minimal_qor.cmake) found through
# LD_LIBRARY_PATH alone.

add_executable(corvelle_qor_swap_test ${CMAKE_CURRENT_SOURCE_DIR}/qor_swap_test.cpp
                                      ${CORVELLE_FAKE_BROWSER_SOURCES})
target_include_directories(corvelle_qor_swap_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvelle_qor_swap_test PRIVATE npapi_headers GTest::gmock_main
                      Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(corvelle_qor_swap_test PRIVATE
  CORVELLE_PLUGIN_PATH="$<TARGET_FILE:npcorvelle>"
  CORVELLE_SWAPPED_QOR="${CORVELLE_MINIMAL_QOR_DIR}/libQor.so")
add_dependencies(corvelle_qor_swap_test npcorvelle minimal_qor)
gtest_discover_tests(corvelle_qor_swap_test DISCOVERY_TIMEOUT 120
                     PROPERTIES TIMEOUT 120 ENVIRONMENT "LD_LIBRARY_PATH=${CORVELLE_MINIMAL_QOR_DIR}")

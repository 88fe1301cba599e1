# Loader test: a program that does not link the plug-in's objects but loads
# the built library with dlopen, as a browser does, and drives it through its
# exported entry points and the fake browser.
add_executable(corvelle_loader_test ${CMAKE_CURRENT_SOURCE_DIR}/loader_test.cpp)
target_link_libraries(corvelle_loader_test PRIVATE corvelle_test_support GTest::gmock_main
                      ${CMAKE_DL_LIBS})
target_compile_definitions(corvelle_loader_test PRIVATE
  CORVELLE_PLUGIN_PATH="$<TARGET_FILE:npcorvelle>")
add_dependencies(corvelle_loader_test npcorvelle)
gtest_discover_tests(corvelle_loader_test DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)

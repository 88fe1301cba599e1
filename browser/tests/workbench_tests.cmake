# The workbench driven through its widgets with Qt's test facilities, the real
# plug-in and the simulated service, under a private Xvfb.  Included from
# browser/CMakeLists.txt.
find_package(Qt5 COMPONENTS Test QUIET)
if(NOT Qt5Test_FOUND)
  message(STATUS "Qt5 Test not found: browser_workbench is not registered (install qtbase5-dev)")
  return()
endif()
add_executable(corvelle_workbench_test ${CMAKE_CURRENT_LIST_DIR}/workbench_test.cpp)
target_link_libraries(corvelle_workbench_test PRIVATE corvelle_runner_service Qt5::Test)
target_compile_definitions(corvelle_workbench_test PRIVATE
  CORVELLE_TEST_PLUGIN_DIR="${CMAKE_BINARY_DIR}/plugins"
  CORVELLE_WORKBENCH_TEST_PAGE="${CMAKE_CURRENT_LIST_DIR}/workbench/page.html")
add_dependencies(corvelle_workbench_test npcorvelle)
if(CORVELLE_SANITIZE)
  target_sources(corvelle_workbench_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/runner/sanitizer_dlopen.cpp)
  target_link_options(corvelle_workbench_test PRIVATE -Wl,--export-dynamic-symbol=dlopen)
endif()
# run-page.sh provides the X server (and the sanitizer settings); it runs
# whatever $CORVELLE_PAGE_RUNNER names, here the test.
add_test(NAME browser_workbench COMMAND ${CORVELLE_RUN_PAGE} -maxwarnings 0)
set_tests_properties(browser_workbench PROPERTIES
  TIMEOUT 300
  LABELS browser
  ENVIRONMENT "CORVELLE_PAGE_RUNNER=$<TARGET_FILE:corvelle_workbench_test>;${CORVELLE_RUNNER_TEST_ENVIRONMENT}")

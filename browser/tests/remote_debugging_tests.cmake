# The page runner's Web Inspector (tests/remote_debugging_test.cpp): the desktop
# runner, the device kit's runner and the workbench serve it for their page on
# the loopback address, or on every address on request.  Each case starts its
# runner through run-page.sh, so in a cross build it runs under the emulator
# like the page tests.  Included from browser/CMakeLists.txt.
find_package(Qt5 COMPONENTS Network QUIET)
if(NOT Qt5Network_FOUND)
  message(STATUS "Qt5 Network not found: browser_inspector.* are not registered")
  return()
endif()
add_executable(corvelle_inspector_test ${CMAKE_CURRENT_LIST_DIR}/remote_debugging_test.cpp)
target_link_libraries(corvelle_inspector_test PRIVATE Qt5::Network GTest::gtest_main)
target_compile_definitions(corvelle_inspector_test PRIVATE
  CORVELLE_TEST_RUNNER="$<TARGET_FILE:corvelle-page-runner>"
  CORVELLE_TEST_DEVICE_RUNNER="$<TARGET_FILE:corvelle-device-page-runner>"
  CORVELLE_TEST_RUN_PAGE="${CORVELLE_RUN_PAGE}"
  CORVELLE_TEST_PAGES="${CMAKE_CURRENT_LIST_DIR}/pages"
  CORVELLE_TEST_SMOKE_PAGE="${CORVELLE_PAGES_DIR}/smoke.html")
add_dependencies(corvelle_inspector_test corvelle-page-runner corvelle-device-page-runner npcorvelle)
gtest_discover_tests(corvelle_inspector_test TEST_PREFIX browser_inspector.
                     PROPERTIES LABELS browser TIMEOUT 600
                     ENVIRONMENT "${CORVELLE_RUNNER_TEST_ENVIRONMENT}")

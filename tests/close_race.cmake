# The plug-in's code linked against a libQor whose Close() does not wait for
# its event thread (tests/early_close_qor), instead of the stand-in: instances
# created and destroyed while that library streams events.  The layers link
# the libQor that the program names in CORVELLE_QOR_LIBRARY
# (cmake/CorvelleLayers.cmake), so the stand-in is not linked at all.
include(${CMAKE_CURRENT_SOURCE_DIR}/early_close_qor/CMakeLists.txt)

add_executable(corvelle_close_race_test close_race_test.cpp ${CORVELLE_FAKE_BROWSER_SOURCES})
target_include_directories(corvelle_close_race_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvelle_close_race_test PRIVATE corvelle_plugin GTest::gtest_main
                      Threads::Threads)
set_target_properties(corvelle_close_race_test PROPERTIES CORVELLE_QOR_LIBRARY early_close_qor)
# Under ThreadSanitizer one report is expected: tests/tsan-close-race.supp says
# which and why.
gtest_discover_tests(corvelle_close_race_test DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300
  ENVIRONMENT_MODIFICATION
    "TSAN_OPTIONS=string_append::suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan-close-race.supp")

# The same library in its one-lock mode (it reads EARLY_CLOSE_QOR_ONE_LOCK
# once, so the test is a program of its own): instances created, called and
# destroyed while events stream.  A frozen run is ended by the test's own
# watchdog, well before the ctest time-out.  No ThreadSanitizer suppression.
add_executable(corvelle_one_lock_test one_lock_test.cpp ${CORVELLE_FAKE_BROWSER_SOURCES})
target_include_directories(corvelle_one_lock_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvelle_one_lock_test PRIVATE corvelle_plugin GTest::gtest_main
                      Threads::Threads)
set_target_properties(corvelle_one_lock_test PROPERTIES CORVELLE_QOR_LIBRARY early_close_qor)
gtest_discover_tests(corvelle_one_lock_test DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)

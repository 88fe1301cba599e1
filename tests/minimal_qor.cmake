# The minimal libQor (tests/minimal_qor): a libQor other than the stand-in,
# for the tests of running the plug-in against another library (qor_swap.cmake)
# and for the device check (browser/device/), and its own tests.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/minimal_qor ${CMAKE_CURRENT_BINARY_DIR}/minimal_qor)
set(CORVELLE_MINIMAL_QOR_DIR ${CMAKE_CURRENT_BINARY_DIR}/minimal_qor/lib)

add_executable(corvelle_minimal_qor_test ${CMAKE_CURRENT_SOURCE_DIR}/minimal_qor/minimal_qor_test.cpp)
target_link_libraries(corvelle_minimal_qor_test PRIVATE minimal_qor GTest::gmock_main
                      Threads::Threads)
gtest_discover_tests(corvelle_minimal_qor_test DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)

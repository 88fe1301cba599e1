# The round trip (browser/tests/round-trip.sh): the page round-trip.html run
# against the minimal libQor (tests/minimal_qor) in the runner without a
# libQor of its own, captured; the scenario made from the capture; the page
# run again on the simulated service with it: the same results, the same
# journal.  In a cross build everything runs under the toolchain's emulator.
# Included from browser/device/device.cmake.
if(NOT CORVELLE_BUILD_TESTS OR NOT CORVELLE_XVFB_RUN OR NOT TARGET minimal_qor
   OR NOT TARGET corvelle-journal-to-scenario)
  return()
endif()
add_test(NAME browser_round_trip
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/round-trip.sh ${CMAKE_CURRENT_BINARY_DIR}/round-trip
                 ${CMAKE_CURRENT_LIST_DIR}/../pages/tests/round-trip.html
                 ${CMAKE_CURRENT_LIST_DIR}/round-trip/service.answers)
set(environment
  "CORVELLE_DEVICE_RUNNER=$<TARGET_FILE:corvelle-device-page-runner>"
  "CORVELLE_PAGE_RUNNER=$<TARGET_FILE:corvelle-page-runner>"
  "CORVELLE_PLUGIN_DIR=$<TARGET_FILE_DIR:npcorvelle>"
  "MINIMAL_QOR_DIR=$<TARGET_FILE_DIR:minimal_qor>"
  "CORVELLE_JOURNAL_TO_SCENARIO=$<TARGET_FILE:corvelle-journal-to-scenario>"
  ${CORVELLE_RUNNER_TEST_ENVIRONMENT})
set_tests_properties(browser_round_trip PROPERTIES
  TIMEOUT 480 LABELS "browser;device" ENVIRONMENT "${environment}")

# The simulated service's unit tests, a program of their own that links the
# simulator library (and libQor, whose interface it implements) but nothing of
# the plug-in: the service (simulator_service_test.cpp), scenario files
# (simulator_scenario_test.cpp), the control interface
# (simulator_control_test.cpp), and answers in sequence, delays and the
# service's failures (simulator_faults_test.cpp).  The scenario checker is tested on the
# shipped scenarios and on broken ones.
add_executable(corvelle_simulator_tests
  simulator_control_test.cpp
  simulator_faults_test.cpp
  simulator_scenario_test.cpp
  simulator_service_test.cpp)
target_include_directories(corvelle_simulator_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvelle_simulator_tests PRIVATE corvelle_simulator Qor GTest::gmock_main)
gtest_discover_tests(corvelle_simulator_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)

foreach(name default event_storm failing_service fixed_clock slow_and_flaky)
  add_test(NAME scenario_check.${name}
           COMMAND corvelle-scenario-check ${PROJECT_SOURCE_DIR}/simulator/scenarios/${name}.json)
endforeach()

set(CORVELLE_BROKEN_SCENARIO ${CMAKE_CURRENT_BINARY_DIR}/broken_scenario.json)
file(WRITE ${CORVELLE_BROKEN_SCENARIO} "{\n  \"commands\": {\n    \"GetCategory\": {\"answr\": \"Ax\"}\n  }\n}\n")
add_test(NAME scenario_check.rejects_broken COMMAND corvelle-scenario-check ${CORVELLE_BROKEN_SCENARIO})
set_tests_properties(scenario_check.rejects_broken PROPERTIES
  PASS_REGULAR_EXPRESSION "broken_scenario.json:3:21: unknown key \"answr\"")
# ... and exits with a failure status.
add_test(NAME scenario_check.fails_on_broken COMMAND corvelle-scenario-check ${CORVELLE_BROKEN_SCENARIO})
set_tests_properties(scenario_check.fails_on_broken PROPERTIES WILL_FAIL TRUE)

# A device is refused at once instead of being read without end.
add_test(NAME scenario_check.refuses_device COMMAND corvelle-scenario-check /dev/zero)
set_tests_properties(scenario_check.refuses_device PROPERTIES TIMEOUT 30
  PASS_REGULAR_EXPRESSION "^/dev/zero: cannot read the scenario file: it is a device, not a regular file")

# Every problem of a file, one line each.
set(CORVELLE_TWO_ERRORS_SCENARIO ${CMAKE_CURRENT_BINARY_DIR}/two_errors_scenario.json)
file(WRITE ${CORVELLE_TWO_ERRORS_SCENARIO}
     "{\n  \"commands\": {\n    \"GetCategory\": {\"answr\": \"Ax\"},\n    \"GetCategry\": \"A\"\n  }\n}\n")
add_test(NAME scenario_check.lists_every_error COMMAND corvelle-scenario-check ${CORVELLE_TWO_ERRORS_SCENARIO})
set_tests_properties(scenario_check.lists_every_error PROPERTIES
  PASS_REGULAR_EXPRESSION "json:3:21: unknown key \"answr\"[^\n]*\n[^\n]*json:4:5: unknown command \"GetCategry\"")

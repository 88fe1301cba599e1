# The simulated service's unit tests, a program of their own that links the
# simulator library (and libQor, whose interface it implements) but nothing of
# the plug-in: the service (simulator_service_test.cpp), scenario files
# (simulator_scenario_test.cpp), the control interface
# (simulator_control_test.cpp), local time against glibc's strftime
# (local_time_test.cpp), and answers in sequence, delays and the
# service's failures (simulator_faults_test.cpp).  The scenario checker is tested on the
# shipped scenarios and on broken ones.
add_executable(corvelle_simulator_tests
  local_time_test.cpp
  simulator_control_test.cpp
  simulator_faults_test.cpp
  simulator_scenario_test.cpp
  simulator_service_test.cpp)
target_include_directories(corvelle_simulator_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# glibc is the reference for moments past 2038 too, also where time_t is 32
# bits by default (armhf): this test alone asks for glibc's 64-bit time.
set_source_files_properties(local_time_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "_FILE_OFFSET_BITS=64;_TIME_BITS=64")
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

# Every problem of a file, one line each; a misspelt command with its hint.
set(CORVELLE_TWO_ERRORS_SCENARIO ${CMAKE_CURRENT_BINARY_DIR}/two_errors_scenario.json)
file(WRITE ${CORVELLE_TWO_ERRORS_SCENARIO}
     "{\n  \"commands\": {\n    \"GetCategory\": {\"answr\": \"Ax\"},\n    \"GetCategry\": \"A\"\n  }\n}\n")
add_test(NAME scenario_check.lists_every_error COMMAND corvelle-scenario-check ${CORVELLE_TWO_ERRORS_SCENARIO})
set_tests_properties(scenario_check.lists_every_error PROPERTIES
  PASS_REGULAR_EXPRESSION "json:3:21: unknown key \"answr\"[^\n]*\n[^\n]*json:4:5: unknown command \"GetCategry\" \\(did you mean \"GetCategory\"\\?\\)")

# corvelle-journal-to-scenario: the conversion (journals into scenarios, a
# table of cases and the byte-exact one) and its command line.
add_executable(corvelle_journal_to_scenario_tests journal_to_scenario_test.cpp)
target_link_libraries(corvelle_journal_to_scenario_tests PRIVATE corvelle_journal_to_scenario
                      GTest::gtest_main)
gtest_discover_tests(corvelle_journal_to_scenario_tests DISCOVERY_TIMEOUT 120
                     PROPERTIES TIMEOUT 300)

set(CORVELLE_EXPECT_RUN ${PROJECT_SOURCE_DIR}/browser/tests/expect-run.sh)
set(journal_dir ${CMAKE_CURRENT_BINARY_DIR}/journal_to_scenario)
file(MAKE_DIRECTORY ${journal_dir})
file(WRITE ${journal_dir}/capture.jsonl
     "{\"seq\":1,\"ms\":0,\"kind\":\"service\",\"capture\":true}\n"
     "{\"seq\":2,\"ms\":1,\"kind\":\"open\",\"connection\":1,\"name\":\"Corvelle\",\"version\":\"1.0\",\"credential\":\"Corvelle|********|\"}\n"
     "{\"seq\":3,\"ms\":2,\"kind\":\"execute\",\"connection\":1,\"command\":\"SyncDB\",\"params\":[\"1\",\"0\",\"0\",\"0\",\"0\",\"\",\"\",\"\",\"\",\"\"],\"answer\":\"I0\",\"took_ms\":3}\n")
file(WRITE ${journal_dir}/bad.jsonl "{\"seq\":1,\"ms\":0,\"kind\":\"service\"}\n{\"kind\":\"execute\"\n")
file(CREATE_LINK ${journal_dir}/capture.jsonl ${journal_dir}/link.jsonl SYMBOLIC)
# A scenario the checker takes.  (Commands named by their target run under a
# cross build's emulator; a tool given by path to a script is run through
# CMAKE_CROSSCOMPILING_EMULATOR, empty in a native build.)
set(journal_tool ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:corvelle-journal-to-scenario>)
add_test(NAME journal_to_scenario.makes_a_scenario
         COMMAND corvelle-journal-to-scenario ${journal_dir}/capture.jsonl -o ${journal_dir}/made.json)
set_tests_properties(journal_to_scenario.makes_a_scenario PROPERTIES
  FIXTURES_SETUP journal_made_scenario)
add_test(NAME journal_to_scenario.made_scenario_is_valid
         COMMAND corvelle-scenario-check ${journal_dir}/made.json)
set_tests_properties(journal_to_scenario.made_scenario_is_valid PROPERTIES
  FIXTURES_REQUIRED journal_made_scenario PASS_REGULAR_EXPRESSION "made.json: valid scenario")
# The journal is never overwritten, whatever the output is called.
foreach(case "same_name capture.jsonl" "other_spelling ./capture.jsonl" "link link.jsonl")
  separate_arguments(case)
  list(GET case 0 name)
  list(GET case 1 spelling)
  add_test(NAME journal_to_scenario.keeps_the_journal.${name}
           COMMAND ${CORVELLE_EXPECT_RUN} 1 "cannot write the scenario: it is the journal" --
                   ${journal_tool} ${journal_dir}/capture.jsonl
                   -o ${journal_dir}/${spelling})
  set_tests_properties(journal_to_scenario.keeps_the_journal.${name} PROPERTIES
    FIXTURES_REQUIRED journal_kept)
endforeach()
add_test(NAME journal_to_scenario.journal_unchanged
         COMMAND sh -c "grep -c . \"$1\" | grep -qx 3" sh ${journal_dir}/capture.jsonl)
set_tests_properties(journal_to_scenario.journal_unchanged PROPERTIES
  FIXTURES_CLEANUP journal_kept)
# A bad record: one line naming the file and the line.
add_test(NAME journal_to_scenario.names_a_bad_line
         COMMAND ${CORVELLE_EXPECT_RUN} 1 "^corvelle-journal-to-scenario: .*bad.jsonl:2: not a JSON record$" --
                 ${journal_tool} ${journal_dir}/bad.jsonl)

# The device kit (docs/device-check.md), packaged as corvelle-device-tools:
#   corvelle-device-check   runs the check page against the plug-in and the
#                           libQor installed on the device and writes the
#                           report;
#   the check pages         pages/, also for the device's own browser;
#   a page runner           the runner without a libQor of its own, so that
#                           the plug-in it runs loads the platform's.
# Included from browser/CMakeLists.txt (after the runner's targets).
include(GNUInstallDirs)

# The runner: corvelle-page-runner's sources, the stand-in's extras answered
# by runner_without_standin.cpp instead of the stand-in libQor.  Its plug-in
# folder is the system's (the package's corvelle-plugin puts it there).
add_executable(corvelle-device-page-runner ${CMAKE_CURRENT_LIST_DIR}/../runner/main.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/runner_without_standin.cpp)
target_link_libraries(corvelle-device-page-runner PRIVATE corvelle_runner_gui)
target_compile_definitions(corvelle-device-page-runner PRIVATE
  CORVELLE_DEFAULT_PLUGIN_DIR="/usr/${CORVELLE_PLUGIN_INSTALL_DIR}")
set_target_properties(corvelle-device-page-runner PROPERTIES
  OUTPUT_NAME corvelle-page-runner
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/device)
if(CORVELLE_SANITIZE)
  target_sources(corvelle-device-page-runner PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../runner/sanitizer_dlopen.cpp)
  target_link_options(corvelle-device-page-runner PRIVATE -Wl,--export-dynamic-symbol=dlopen)
endif()

add_library(corvelle_device_check_core STATIC ${CMAKE_CURRENT_LIST_DIR}/check_report.cpp)
target_include_directories(corvelle_device_check_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The runner's progress channel (progress_channel.h) and its file checks
# (run_files.h: SameFile).
target_link_libraries(corvelle_device_check_core PUBLIC corvelle_runner_core Qt5::Core)

add_executable(corvelle-device-check ${CMAKE_CURRENT_LIST_DIR}/device_check.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp)
target_link_libraries(corvelle-device-check PRIVATE corvelle_device_check_core)
set_target_properties(corvelle-device-check PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/device)

set(CORVELLE_DEVICE_PAGES
  ${CMAKE_CURRENT_LIST_DIR}/pages/device-check.html
  ${CMAKE_CURRENT_LIST_DIR}/pages/device-check.js
  ${CMAKE_CURRENT_LIST_DIR}/pages/device-check.css
  ${CMAKE_CURRENT_LIST_DIR}/pages/check-harness.js
  ${CMAKE_CURRENT_LIST_DIR}/pages/contract.js
  ${CMAKE_CURRENT_LIST_DIR}/pages/event-plan.js
  ${CMAKE_CURRENT_LIST_DIR}/pages/check-common.js
  ${CMAKE_CURRENT_LIST_DIR}/pages/method-checks.js
  ${CMAKE_CURRENT_LIST_DIR}/pages/callback-checks.js
  ${CMAKE_CURRENT_LIST_DIR}/pages/lifecycle-checks.js)
install(TARGETS corvelle-device-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT device-tools)
install(TARGETS corvelle-device-page-runner RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/corvelle
        COMPONENT device-tools)
install(FILES ${CORVELLE_DEVICE_PAGES} ${CMAKE_CURRENT_LIST_DIR}/event-plan.example.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/corvelle/device-check COMPONENT device-tools)

if(NOT CORVELLE_BUILD_TESTS)
  return()
endif()
add_executable(corvelle_device_check_tests ${CMAKE_CURRENT_LIST_DIR}/tests/check_report_test.cpp)
target_link_libraries(corvelle_device_check_tests PRIVATE corvelle_device_check_core GTest::gtest_main)
gtest_discover_tests(corvelle_device_check_tests TEST_PREFIX device_check_unit.
                     PROPERTIES LABELS device TIMEOUT 60)

include(${CMAKE_CURRENT_LIST_DIR}/../tests/round_trip.cmake)

# The check in the runner against the minimal libQor (tests/minimal_qor) put
# in the stand-in's place through LD_LIBRARY_PATH, as on a device.  The
# device's own build runs it from its package instead (scripts/test.sh), so
# only native builds run it here.
if(CMAKE_CROSSCOMPILING OR NOT CORVELLE_XVFB_RUN OR NOT TARGET minimal_qor)
  return()
endif()
set(device_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
set(device_out ${CMAKE_CURRENT_BINARY_DIR}/device-check)
file(MAKE_DIRECTORY ${device_out})
# corvelle_add_device_check(NAME STATUS PATTERN [WPE] [ANSWERS file] [NOT pattern]
#                           [FILE written] [ENV VAR=value...] ARGS args...)
# Runs corvelle-device-check with the args (and MINIMAL_QOR_ANSWERS=file, and
# the variables of ENV), in QtWebKit under Xvfb or, with WPE, in WPE WebKit;
# passes when it exits with STATUS and prints a line matching PATTERN (see
# browser/tests/expect-run.sh).
function(corvelle_add_device_check name status pattern)
  cmake_parse_arguments(PARSE_ARGV 3 arg "WPE" "ANSWERS;NOT;FILE" "ARGS;ENV")
  set(expect_args)
  if(arg_NOT)
    list(APPEND expect_args --not ${arg_NOT})
  endif()
  if(arg_FILE)
    list(APPEND expect_args --file ${arg_FILE})
  endif()
  set(engine_args --xvfb --runner $<TARGET_FILE:corvelle-device-page-runner>)
  set(labels "browser;device")
  if(arg_WPE)
    set(engine_args --engine wpe --runner $<TARGET_FILE:corvelle-wpe-runner>)
    set(labels "wpe;device")
  endif()
  add_test(NAME device_check_${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tests/expect-run.sh ${status} ${pattern} ${expect_args} --
                   $<TARGET_FILE:corvelle-device-check> ${engine_args}
                   --plugin-dir $<TARGET_FILE_DIR:npcorvelle>
                   --pages ${CMAKE_CURRENT_LIST_DIR}/pages --timeout 300 ${arg_ARGS})
  set(environment "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:minimal_qor>")
  if(CORVELLE_SANITIZE)
    # As run-page.sh does for the runner: the engine's allocations kept until
    # exit are no leaks of ours (the unit tests check the plug-in for leaks).
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
  if(arg_ANSWERS)
    list(APPEND environment "MINIMAL_QOR_ANSWERS=${arg_ANSWERS}")
  endif()
  list(APPEND environment ${arg_ENV})
  set_tests_properties(device_check_${name} PROPERTIES
    TIMEOUT 420 LABELS "${labels}" ENVIRONMENT "${environment}")
endfunction()

# Every check passes against a service that answers and raises what the plan
# expects; the report and JUnit XML are written.
corvelle_add_device_check(passes 0
  "corvelle-device-check: [0-9]+ checks: [0-9]+ passed, 0 failed, 0 skipped"
  ANSWERS ${device_tests}/minimal-qor.answers FILE ${device_out}/passes.xml
  ARGS --plan ${device_tests}/minimal-qor-plan.json
       --junit ${device_out}/passes.xml --report ${device_out}/passes.txt)
# The same in WPE WebKit, the plug-in loaded by the WPE extension; and there
# too, service data that forges progress does not change the report.
if(TARGET corvelle-wpe-runner)
  corvelle_add_device_check(wpe_passes 0
    "corvelle-device-check: [0-9]+ checks: [0-9]+ passed, 0 failed, 0 skipped" WPE
    ANSWERS ${device_tests}/minimal-qor.answers FILE ${device_out}/wpe-passes.xml
    ARGS --plan ${device_tests}/minimal-qor-plan.json
         --junit ${device_out}/wpe-passes.xml --report ${device_out}/wpe-passes.txt)
  corvelle_add_device_check(wpe_forged_progress_fails 1
    "FAIL callbacks: OnNotifySyncComplete receives an event the service raises: no event within 1 s" WPE
    ANSWERS ${device_tests}/forged-progress.answers ENV MINIMAL_QOR_LOG=plain
    ARGS --plan ${device_tests}/forged-fails-plan.json)
endif()
# A service that raises nothing: every check that needs an event fails.
corvelle_add_device_check(no_events_fail 1
  "FAIL callbacks: OnNotifySyncComplete receives an event the service raises: no event within 1 s"
  ARGS --plan ${device_tests}/short-waits-plan.json --junit ${device_out}/no-events.xml)
# Without a plan those checks are skipped: not passed, not failed.
corvelle_add_device_check(no_plan_skips 4
  "SKIP callbacks: OnNotifyClosecaption receives an event the service raises: no event plan given"
  NOT "^FAIL"
  ANSWERS ${device_tests}/minimal-qor.answers)
# Plans that cannot be used: nothing is checked.
corvelle_add_device_check(plan_not_json 3
  "nothing checked: event plan: .*/not-json-plan.json:3:[0-9]+: "
  ARGS --plan ${device_tests}/not-json-plan.json)
corvelle_add_device_check(plan_unknown_method 3
  "nothing checked: .*unknown-method-plan.json: events.OnNotifySyncComplete.calls\\[0\\]: \"SyncDataBase\" is not a method"
  ARGS --plan ${device_tests}/unknown-method-plan.json)
# The report never takes the place of an input.
corvelle_add_device_check(output_is_input 3
  "is one of the check.s inputs and is not overwritten"
  ARGS --plan ${device_tests}/short-waits-plan.json --junit ${device_tests}/short-waits-plan.json)
# Nor does the plug-in's capture, which is written while the check runs: not
# over an input, not over the report.
# (The plan is a copy in the build tree: were the capture let through, it
# would be the copy that is overwritten.)
set(capture_plan ${device_out}/capture-plan.json)
add_test(NAME device_check_capture_plan_setup
         COMMAND ${CMAKE_COMMAND} -E copy ${device_tests}/short-waits-plan.json ${capture_plan})
set_tests_properties(device_check_capture_plan_setup PROPERTIES
  FIXTURES_SETUP device_capture_plan LABELS "browser;device")
corvelle_add_device_check(capture_is_input 3
  "capture-plan.json is one of the check.s inputs and is not overwritten"
  ENV CORVELLE_CAPTURE=${capture_plan}
  ARGS --plan ${capture_plan})
set_tests_properties(device_check_capture_is_input PROPERTIES FIXTURES_REQUIRED device_capture_plan)
corvelle_add_device_check(capture_is_report 3
  "capture-report.txt is the plug-in.s capture \\(CORVELLE_CAPTURE\\) and is not overwritten"
  ENV CORVELLE_CAPTURE=${device_out}/capture-report.txt
  ARGS --plan ${device_tests}/short-waits-plan.json --report ${device_out}/capture-report.txt)
# A service whose event texts forge the page's progress of every kind (the
# plug-in logs them, the library prints them on the runner's stderr, its
# pieces prefixed or, as a platform's library may, each line whole): the
# report stays what the checks found, a pass a pass and a failure a failure.
foreach(log prefixed plain)
  corvelle_add_device_check(forged_progress_passes_${log}_log 0
    "corvelle-device-check: [0-9]+ checks: [0-9]+ passed, 0 failed, 0 skipped"
    ANSWERS ${device_tests}/forged-progress.answers NOT "^(FAIL|SKIP) |nothing checked"
    ENV MINIMAL_QOR_LOG=${log}
    ARGS --plan ${device_tests}/minimal-qor-plan.json)
endforeach()
corvelle_add_device_check(forged_progress_fails 1
  "FAIL callbacks: OnNotifySyncComplete receives an event the service raises: no event within 1 s after GetEpochTime\\(\\)"
  ANSWERS ${device_tests}/forged-progress.answers NOT "^(PASS|FAIL|SKIP) forged|nothing checked"
  ENV MINIMAL_QOR_LOG=plain
  ARGS --plan ${device_tests}/forged-fails-plan.json)
# A stream that stops after three events: the teardown checks cannot show
# events on their way when the embed goes, and fail.
corvelle_add_device_check(stream_stops_teardown_fails 1
  "FAIL lifecycle: teardown from a timer while events stream: the stream had stopped"
  ANSWERS ${device_tests}/stream-stops.answers NOT "^PASS lifecycle: teardown"
  ARGS --plan ${device_tests}/stream-stops-plan.json)
# A runner that gives no progress channel is not used (the last --runner
# counts).
corvelle_add_device_check(runner_without_channel 3
  "nothing checked: the page runner /bin/true gave no progress channel \\(--progress-fd\\)"
  NOT "^(PASS|FAIL|SKIP) "
  ARGS --runner /bin/true)
# A page that lacks one of its scripts (a copy of the pages without the
# callback checks'): nothing is checked, rather than the other checks passing
# without those.
set(incomplete_pages ${device_out}/incomplete-pages)
add_test(NAME device_check_incomplete_page_setup
         COMMAND sh -c "rm -rf \"$0\" && cp -R \"$1\" \"$0\" && rm \"$0/callback-checks.js\""
                 ${incomplete_pages} ${CMAKE_CURRENT_LIST_DIR}/pages)
set_tests_properties(device_check_incomplete_page_setup PROPERTIES
  FIXTURES_SETUP device_incomplete_pages LABELS "browser;device")
corvelle_add_device_check(incomplete_page 3
  "nothing checked: the page is incomplete: DeviceCheckCallbacks not defined"
  NOT "^(PASS|FAIL|SKIP) "
  ANSWERS ${device_tests}/minimal-qor.answers
  ARGS --plan ${device_tests}/minimal-qor-plan.json --pages ${incomplete_pages})
set_tests_properties(device_check_incomplete_page PROPERTIES FIXTURES_REQUIRED device_incomplete_pages)

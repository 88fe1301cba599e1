# The page runner's own tests: its verdicts, exit statuses and messages, with
# pages that need no Corvelle plug-in (browser/tests/pages/) and stand-in
# plug-in folders.

# A plug-in folder holding only a decoy plug-in of another MIME type.
add_library(nprunnerdecoy MODULE ${CMAKE_CURRENT_LIST_DIR}/decoy_plugin.cpp)
target_link_libraries(nprunnerdecoy PRIVATE npapi_headers)
set_target_properties(nprunnerdecoy PROPERTIES
  PREFIX lib
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/decoy-plugins)
set(decoy_dir ${CMAKE_CURRENT_BINARY_DIR}/decoy-plugins)
# A folder without plug-ins, and one whose "plug-in" is no library at all.
set(empty_dir ${CMAKE_CURRENT_BINARY_DIR}/empty-plugins)
set(broken_dir ${CMAKE_CURRENT_BINARY_DIR}/broken-plugins)
file(MAKE_DIRECTORY ${empty_dir})
file(WRITE ${broken_dir}/libnpbroken.so "not a shared library\n")

set(self_pages ${CMAKE_CURRENT_LIST_DIR}/pages)
set(expect_run ${CMAKE_CURRENT_LIST_DIR}/expect-run.sh)

# corvelle_add_runner_test(NAME STATUS PATTERN [DIRECT] [NOT pattern] [FILE path]
#                          [ENVIRONMENT VAR=value...] RUN runner args...)
# Passes when run-page.sh with the runner args (with DIRECT: the runner
# itself, without Xvfb) exits with STATUS and prints something matching
# PATTERN (and nothing matching NOT, and writes FILE when given).
function(corvelle_add_runner_test name status pattern)
  cmake_parse_arguments(PARSE_ARGV 3 arg "DIRECT" "FILE;NOT" "ENVIRONMENT;RUN")
  set(file_args)
  if(arg_NOT)
    list(APPEND file_args --not ${arg_NOT})
  endif()
  if(arg_FILE)
    list(APPEND file_args --file ${arg_FILE})
  endif()
  set(launcher ${CORVELLE_RUN_PAGE})
  if(arg_DIRECT)
    set(launcher $<TARGET_FILE:corvelle-page-runner>)
  endif()
  add_test(NAME browser_runner_${name}
           COMMAND ${expect_run} ${status} ${pattern} ${file_args} -- ${launcher} ${arg_RUN})
  set_tests_properties(browser_runner_${name} PROPERTIES
    TIMEOUT 90
    LABELS browser
    ENVIRONMENT "CORVELLE_PAGE_RUNNER=$<TARGET_FILE:corvelle-page-runner>;${arg_ENVIRONMENT}")
endfunction()

corvelle_add_runner_test(passes 0 "passed: page reported ok"
  RUN --no-plugin ${self_pages}/pass.html)
corvelle_add_runner_test(forwards_console 0 "console.log: pass.html:[0-9]+: hello from the page"
  RUN --no-plugin ${self_pages}/pass.html)
corvelle_add_runner_test(fails 1 "FAILED: 1 failure\\(s\\): a deliberate mismatch"
  RUN --no-plugin ${self_pages}/fail.html)
corvelle_add_runner_test(uncaught_error_fails 1
  "script error: uncaught-error.html:[0-9]+: ReferenceError"
  RUN --no-plugin ${self_pages}/uncaught-error.html)
corvelle_add_runner_test(times_out 2
  "time-out after 2 s waiting for the page to make `window.corvelleTestDone === true` true"
  RUN --no-plugin --timeout 2 ${self_pages}/never-done.html)
corvelle_add_runner_test(prints_results_at_time_out 2 "a check made before the time-out"
  RUN --no-plugin --timeout 2 ${self_pages}/never-done.html)
corvelle_add_runner_test(ends_a_blocked_page 2 "time-out: the page kept the browser busy for 6 s"
  RUN --no-plugin --timeout 1 ${self_pages}/busy.html)
corvelle_add_runner_test(waits_for_expression 0 "passed: no failures reported"
  RUN --no-plugin --wait-for "document.title === 'ready'" ${self_pages}/wait-for.html)
corvelle_add_runner_test(screenshot 0 "screenshot saved to"
  FILE ${CMAKE_CURRENT_BINARY_DIR}/runner-screenshot.png
  RUN --no-plugin --size 320x200 --screenshot ${CMAKE_CURRENT_BINARY_DIR}/runner-screenshot.png
  ${self_pages}/pass.html)
corvelle_add_runner_test(searches_given_folder_only 0 "passed: page reported ok"
  RUN --no-plugin --plugin-dir ${decoy_dir} ${self_pages}/decoy.html)

corvelle_add_runner_test(help 0 "Usage: corvelle-page-runner \\[options\\] PAGE"
  DIRECT RUN --help)
corvelle_add_runner_test(no_display 3 "no X display \\(DISPLAY is not set\\)"
  DIRECT ENVIRONMENT DISPLAY= QT_QPA_PLATFORM=xcb
  RUN --no-plugin ${self_pages}/pass.html)
corvelle_add_runner_test(missing_page 3 "page file .*/no-such-page.html does not exist"
  RUN ${self_pages}/no-such-page.html)
# The progress channel (runner/progress_channel.h): only what the page hands
# it and the runner's own messages, never the page's console or errors; a
# descriptor that is not open is refused.
add_test(NAME browser_runner_progress_channel
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/progress-channel.sh ${CORVELLE_RUN_PAGE}
                 ${self_pages}/progress.html)
set_tests_properties(browser_runner_progress_channel PROPERTIES
  TIMEOUT 90 LABELS browser
  ENVIRONMENT "CORVELLE_PAGE_RUNNER=$<TARGET_FILE:corvelle-page-runner>")
corvelle_add_runner_test(progress_fd_not_open 3 "--progress-fd 917 is not an open file descriptor"
  DIRECT RUN --no-plugin --progress-fd 917 ${self_pages}/pass.html)
corvelle_add_runner_test(bad_option 3 "--size wants WIDTHxHEIGHT"
  RUN --no-plugin --size 0x10 ${self_pages}/pass.html)
corvelle_add_runner_test(missing_plugin_folder 3 "plug-in folder /nonexistent/plugins does not exist"
  RUN --plugin-dir /nonexistent/plugins ${self_pages}/pass.html)
corvelle_add_runner_test(empty_plugin_folder 3 "plug-in folder .*/empty-plugins holds no libnp\\*.so"
  RUN --plugin-dir ${empty_dir} ${self_pages}/pass.html)
corvelle_add_runner_test(unloadable_plugin 3
  "no plug-in for \"application/corvelle\" registered from .*: libnpbroken.so does not load"
  RUN --plugin-dir ${broken_dir} ${self_pages}/pass.html)
corvelle_add_runner_test(other_type_only 3
  "no plug-in for \"application/corvelle\" registered from .*: libnprunnerdecoy.so describes \"application/x-corvelle-runner-decoy"
  RUN --plugin-dir ${decoy_dir} ${self_pages}/pass.html)
# The plug-in folder comes from the environment when no --plugin-dir is given.
corvelle_add_runner_test(plugin_folder_from_environment 3
  "plug-in folder /nonexistent/from-env does not exist"
  ENVIRONMENT CORVELLE_PLUGIN_DIR=/nonexistent/from-env
  RUN ${self_pages}/pass.html)

# Plain pages (no harness): --run-for runs them and judges them by their
# script errors; every console argument is printed.
corvelle_add_runner_test(run_for_passes 0 "passed: page reported no results"
  RUN --no-plugin --run-for 1 ${self_pages}/plain.html)
# Printed once, whole (the engine's own line would end after "Initialize").
corvelle_add_runner_test(console_prints_every_argument 0
  "console.log: plain.html:[0-9]+: Initialize 1 \\{\"a\":\\[2,\"x\"\\]\\} null undefined"
  NOT "console.log: plain.html:[0-9]+: Initialize$"
  RUN --no-plugin --run-for 1 ${self_pages}/plain.html)
corvelle_add_runner_test(run_for_fails_on_script_error 1
  "FAILED: 1 uncaught script error\\(s\\)"
  RUN --no-plugin --run-for 1 ${self_pages}/plain-error.html)
corvelle_add_runner_test(plain_page_script_error_fails 1
  "FAILED: 1 uncaught script error"
  RUN --no-plugin --wait-for "document.title === 'done'" ${self_pages}/plain-error.html)
corvelle_add_runner_test(missing_scenario 3 "scenario file .*/no-such-scenario.json does not exist"
  RUN --scenario ${self_pages}/no-such-scenario.json ${self_pages}/plain.html)
# The plug-in's debug log ("[function(line)] ...") only on request.
corvelle_add_runner_test(plugin_log_hidden 0 "passed: page reported ok" NOT "\\[[A-Za-z_]+\\([0-9]+\\)\\]"
  RUN ${CORVELLE_PAGES_DIR}/smoke.html)
corvelle_add_runner_test(plugin_log_on_request 0 "\\[[A-Za-z_]+\\([0-9]+\\)\\]"
  ENVIRONMENT QOR_LOG=on
  RUN --plugin-log ${CORVELLE_PAGES_DIR}/smoke.html)

# Bad command lines, one table: each ends with status 3 and one line before the
# page runs and leaves every file as it was; a journal or screenshot that
# fails during a run does not pass.
find_package(GTest REQUIRED)
add_executable(corvelle_runner_command_line_test ${CMAKE_CURRENT_LIST_DIR}/runner_command_line_test.cpp)
target_link_libraries(corvelle_runner_command_line_test PRIVATE Qt5::Core GTest::gtest_main)
target_compile_definitions(corvelle_runner_command_line_test PRIVATE
  CORVELLE_TEST_RUNNER="$<TARGET_FILE:corvelle-page-runner>"
  CORVELLE_TEST_RUN_PAGE="${CORVELLE_RUN_PAGE}"
  CORVELLE_TEST_PAGES="${self_pages}")
add_dependencies(corvelle_runner_command_line_test corvelle-page-runner npcorvelle)
gtest_discover_tests(corvelle_runner_command_line_test TEST_PREFIX browser_runner_command_line.
                     PROPERTIES LABELS browser TIMEOUT 600)

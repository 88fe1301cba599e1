# corvelle-wpe-runner's own tests: its verdicts, exit statuses and messages,
# through run-page.sh --engine wpe with the Corvelle extension loaded, and the
# pages of browser/tests/pages/ (no plug-in needed).  No display is needed.

set(wpe_self_pages ${CMAKE_CURRENT_LIST_DIR}/pages)
set(wpe_expect_run ${CMAKE_CURRENT_LIST_DIR}/expect-run.sh)
# A scenario with two problems: refused in one line before the page runs.
set(wpe_bad_scenario ${CMAKE_CURRENT_BINARY_DIR}/wpe-bad-scenario.json)
file(WRITE ${wpe_bad_scenario} "{\"answers\": 5, \"bogus\": true}\n")

# corvelle_add_wpe_runner_test(NAME STATUS PATTERN [DIRECT] [NOT pattern]
#                              [ENVIRONMENT VAR=value...] RUN runner args...)
# Passes when run-page.sh --engine wpe with the runner args (with DIRECT: the
# runner itself) exits with STATUS and prints something matching PATTERN (and
# nothing matching NOT).
function(corvelle_add_wpe_runner_test name status pattern)
  cmake_parse_arguments(PARSE_ARGV 3 arg "DIRECT" "NOT" "ENVIRONMENT;RUN")
  set(not_args)
  if(arg_NOT)
    set(not_args --not ${arg_NOT})
  endif()
  set(launcher ${CORVELLE_RUN_PAGE} --engine wpe)
  if(arg_DIRECT)
    set(launcher $<TARGET_FILE:corvelle-wpe-runner>)
  endif()
  add_test(NAME wpe_runner_${name}
           COMMAND ${wpe_expect_run} ${status} ${pattern} ${not_args} -- ${launcher} ${arg_RUN})
  set_tests_properties(wpe_runner_${name} PROPERTIES
    TIMEOUT 90
    LABELS wpe
    ENVIRONMENT "CORVELLE_WPE_RUNNER=$<TARGET_FILE:corvelle-wpe-runner>;${arg_ENVIRONMENT}")
endfunction()

corvelle_add_wpe_runner_test(passes 0 "corvelle-wpe-runner: passed: page reported ok"
  RUN --no-plugin ${wpe_self_pages}/pass.html)
corvelle_add_wpe_runner_test(fails 1 "FAILED: 1 failure\\(s\\): a deliberate mismatch"
  RUN --no-plugin ${wpe_self_pages}/fail.html)
corvelle_add_wpe_runner_test(times_out 2
  "time-out after 2 s waiting for the page to make `window.corvelleTestDone === true` true"
  RUN --no-plugin --timeout 2 ${wpe_self_pages}/never-done.html)
# A page whose script never returns: the run still ends at its time-out, with
# no results, and says that the page stopped answering (unless it was still
# loading on a slow machine).
corvelle_add_wpe_runner_test(ends_a_blocked_page 2
  "time-out after 3 s (loading|.*the page has not answered for)"
  RUN --no-plugin --timeout 3 ${wpe_self_pages}/busy.html)
corvelle_add_wpe_runner_test(waits_for_expression 0 "passed: no failures reported"
  RUN --no-plugin --wait-for "document.title === 'ready'" ${wpe_self_pages}/wait-for.html)
# Console calls reach stderr whole, every argument, from the caller's place.
corvelle_add_wpe_runner_test(console_prints_every_argument 0
  "console.log: plain.html:[0-9]+: Initialize 1 \\{\"a\":\\[2,\"x\"\\]\\} null undefined"
  RUN --no-plugin --run-for 1 ${wpe_self_pages}/plain.html)
# Uncaught errors are printed and counted as the QtWebKit runner's are.
corvelle_add_wpe_runner_test(uncaught_error_fails 1
  "script error: uncaught-error.html:[0-9]+: ReferenceError"
  RUN --no-plugin ${wpe_self_pages}/uncaught-error.html)
corvelle_add_wpe_runner_test(run_for_fails_on_script_error 1
  "FAILED: 1 uncaught script error\\(s\\)"
  RUN --no-plugin --run-for 1 ${wpe_self_pages}/plain-error.html)

# Refused before the page runs, in one line, with status 3.
corvelle_add_wpe_runner_test(refuses_screenshot 3
  "corvelle-wpe-runner: --screenshot is not offered in WPE WebKit"
  RUN --no-plugin --screenshot ${CMAKE_CURRENT_BINARY_DIR}/wpe-screenshot.png
  ${wpe_self_pages}/pass.html)
corvelle_add_wpe_runner_test(bad_scenario 3
  "corvelle-wpe-runner: .*wpe-bad-scenario.json:1:2: unknown key \"answers\".*\\(and 1 more"
  NOT "console\\.|passed"
  RUN --no-plugin --scenario ${wpe_bad_scenario} ${wpe_self_pages}/pass.html)
corvelle_add_wpe_runner_test(missing_extension 3
  "no libcorvelle-wpe.so in /nonexistent/extension \\(build the corvelle-wpe target"
  ENVIRONMENT CORVELLE_WPE_EXTENSION_DIR=/nonexistent/extension
  RUN --no-plugin ${wpe_self_pages}/pass.html)
corvelle_add_wpe_runner_test(help 0 "Usage: corvelle-wpe-runner \\[options\\] PAGE"
  DIRECT RUN --help)
add_test(NAME wpe_runner_unknown_engine
         COMMAND ${wpe_expect_run} 3 "run-page.sh: unknown engine \"gecko\"" --
                 ${CORVELLE_RUN_PAGE} --engine gecko ${wpe_self_pages}/pass.html)
set_tests_properties(wpe_runner_unknown_engine PROPERTIES TIMEOUT 90 LABELS wpe)

# The progress channel, as the QtWebKit runner's (tests/progress-channel.sh):
# the runner itself needs no display.
add_test(NAME wpe_runner_progress_channel
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/progress-channel.sh
                 $<TARGET_FILE:corvelle-wpe-runner> ${wpe_self_pages}/progress.html)
set_tests_properties(wpe_runner_progress_channel PROPERTIES TIMEOUT 90 LABELS wpe)

# The host in WPE with the plug-in: an event's callback runs from a task of
# its own, its microtasks before the page's next task; and a plug-in that
# does not load leaves the page working, with one line of the extension.
set(wpe_host_pages ${CMAKE_CURRENT_LIST_DIR}/../wpe/tests)
corvelle_add_wpe_runner_test(callback_tasks 0 "passed: page reported ok"
  ENVIRONMENT "CORVELLE_SCENARIO=${CMAKE_CURRENT_LIST_DIR}/../pages/tests/scenarios/events.json"
  RUN ${wpe_host_pages}/callback-tasks.html)
set(wpe_unloadable_plugin ${CMAKE_CURRENT_BINARY_DIR}/wpe-unloadable-plugin)
file(MAKE_DIRECTORY ${wpe_unloadable_plugin})
file(WRITE ${wpe_unloadable_plugin}/libnpcorvelle.so "not a library\n")
add_test(NAME wpe_runner_plugin_missing
         COMMAND ${wpe_host_pages}/plugin-missing.sh ${CORVELLE_RUN_PAGE}
                 ${wpe_host_pages}/plugin-missing.html ${wpe_unloadable_plugin})
set_tests_properties(wpe_runner_plugin_missing PROPERTIES
  TIMEOUT 90
  LABELS wpe
  ENVIRONMENT "CORVELLE_WPE_RUNNER=$<TARGET_FILE:corvelle-wpe-runner>")

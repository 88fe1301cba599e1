# Page-level tests of the plug-in in QtWebKit (and in WPE WebKit): pages of browser/pages/tests/,
# each with its script next to it and, where answers or events must be fixed,
# its scenario in scenarios/.  Included from browser/CMakeLists.txt.
set(corvelle_page_scenarios ${CMAKE_CURRENT_LIST_DIR}/scenarios)
# Each page also runs in WPE WebKit, compared with its QtWebKit run
# (corvelle_add_page_test).
set(CORVELLE_PAGE_SUITE ON)

corvelle_add_page_test(methods_service tests/methods-service.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/methods-service.json)
corvelle_add_page_test(methods_bookmarks tests/methods-bookmarks.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/methods-bookmarks.json)
corvelle_add_page_test(methods_time tests/methods-time.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/methods-time.json)
corvelle_add_page_test(clock tests/clock.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/clock.json)
corvelle_add_page_test(callbacks tests/callbacks.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/events.json)
corvelle_add_page_test(events_hostile tests/events-hostile.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/events.json)
corvelle_add_page_test(events_teardown tests/events-teardown.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/events.json)
corvelle_add_page_test(two_instances tests/two-instances.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/events.json)
corvelle_add_page_test(reload tests/reload.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/events.json)
# About 20 s of instances created and destroyed while events stream, run
# through browser/tests/soak-memory.sh, which samples and prints the browser's
# memory.
set(corvelle_run_page_script ${CORVELLE_RUN_PAGE})
set(CORVELLE_RUN_PAGE ${CMAKE_CURRENT_LIST_DIR}/../../tests/soak-memory.sh)
corvelle_add_page_test(soak tests/soak.html JOURNAL TIMEOUT 90
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/events.json)
set(CORVELLE_RUN_PAGE ${corvelle_run_page_script})
# A slow and failing service: what the page sees.
corvelle_add_page_test(faults_slow tests/faults-slow.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/faults.json)
corvelle_add_page_test(faults_gone tests/faults-gone.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/faults.json)
corvelle_add_page_test(faults_burst tests/faults-burst.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/faults.json)
corvelle_add_page_test(faults_refused tests/faults-refused.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/faults-refused.json)
# Values as they cross, row by row (web/test/run-pages.mjs compares the rows
# with the browsers').
corvelle_add_page_test(values tests/values.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/values.json)
unset(CORVELLE_PAGE_SUITE)

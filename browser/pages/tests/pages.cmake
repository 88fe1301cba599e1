# Page-level tests of the plug-in in QtWebKit: pages of browser/pages/tests/,
# each with its script next to it and, where answers or events must be fixed,
# its scenario in scenarios/.  Included from browser/CMakeLists.txt.
set(corvelle_page_scenarios ${CMAKE_CURRENT_LIST_DIR}/scenarios)

corvelle_add_page_test(methods_service tests/methods-service.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/methods-service.json)
corvelle_add_page_test(methods_bookmarks tests/methods-bookmarks.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/methods-bookmarks.json)
corvelle_add_page_test(methods_time tests/methods-time.html JOURNAL TIMEOUT 60
  ENVIRONMENT CORVELLE_SCENARIO=${corvelle_page_scenarios}/methods-time.json)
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

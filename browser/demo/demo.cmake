# The demo page (the service console of scripts/demo.sh) as a page test: it
# calls every method, registers every callback and waits for every kind of
# event from the built-in scenario; it passes when the page reports no
# problem.  Its screenshot is left in <build>/browser/demo.png (QtWebKit only:
# WPE WebKit's runner takes no screenshots).
corvelle_add_page_test(demo ${CMAKE_CURRENT_LIST_DIR}/console.html QTWEBKIT_ONLY TIMEOUT 60
                       RUNNER_ARGS --size 1280x900
                                   --screenshot ${CMAKE_CURRENT_BINARY_DIR}/demo.png)

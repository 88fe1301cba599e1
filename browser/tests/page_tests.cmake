# Page tests: pages of browser/pages/ that check the plug-in in the engine.
# One line each; see corvelle_add_page_test in browser/CMakeLists.txt.
corvelle_add_page_test(smoke smoke.html JOURNAL TIMEOUT 30)

# Page tests: each page of browser/pages/ that checks the plug-in.
corvelle_add_page_test(smoke smoke.html TIMEOUT 30)

# The page developers' TypeScript declarations of the plug-in object, and the
# check that the repository's page scripts agree with them.

include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/corvelle.d.ts
        DESTINATION ${CMAKE_INSTALL_DATADIR}/corvelle/types COMPONENT desktop-kit)

# typescript_check: tsc over the demo, the page tests and their harness
# (tsconfig.json), with TypeScript from the npm registry (package-lock.json).
# Registered when Node.js and npm are found.
# Only in the desktop build: the check depends neither on the target nor on
# the libQor built against.
if(CORVELLE_BUILD_TESTS AND CORVELLE_STANDIN_QOR AND NOT CMAKE_CROSSCOMPILING)
  find_program(CORVELLE_NODE node)
  find_program(CORVELLE_NPM npm)
  if(CORVELLE_NODE AND CORVELLE_NPM)
    add_test(NAME typescript_check COMMAND ${CMAKE_CURRENT_LIST_DIR}/typecheck.sh)
    # The first run downloads the compiler.
    set_tests_properties(typescript_check PROPERTIES LABELS typecheck TIMEOUT 300)
  else()
    message(STATUS "node or npm not found: typescript_check is not registered (apt-get install nodejs npm)")
  endif()
endif()

# The desktop kit carries the npm package of the WebAssembly build
# (web/CMakeLists.txt packs it as <web build>/corvelle-web-<version>.tgz),
# for `npm install /usr/share/corvelle/web/corvelle-web-<version>.tgz`.  The
# web build is a project of its own (scripts/web.sh), so the package is
# looked for when the kit is installed or packed, not when this build is
# configured; a kit made without it says so.
set(CORVELLE_WEB_BUILD_DIR "${PROJECT_SOURCE_DIR}/build-web" CACHE PATH
    "The WebAssembly build whose npm package the desktop kit carries")
install(CODE "
  file(GLOB corvelle_web_package \"${CORVELLE_WEB_BUILD_DIR}/corvelle-web-*.tgz\")
  if(corvelle_web_package)
    file(INSTALL \${corvelle_web_package}
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/corvelle/web\")
  else()
    message(STATUS \"No npm package in ${CORVELLE_WEB_BUILD_DIR} (scripts/web.sh makes it): the kit goes without it\")
  endif()" COMPONENT desktop-kit)

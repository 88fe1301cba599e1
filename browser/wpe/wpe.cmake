# The plug-in in WPE WebKit, which has no NPAPI: a web-process extension
# (libcorvelle-wpe.so) that loads the installed plug-in and is its browser, and
# corvelle-wpe-runner, the page runner on WPE (headless, fdo backend).
# Included from browser/CMakeLists.txt; built when WPE WebKit is found.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CORVELLE_WPE_EXTENSION IMPORTED_TARGET wpe-web-extension-1.1)
  pkg_check_modules(CORVELLE_WPE_UI IMPORTED_TARGET wpe-webkit-1.1 wpebackend-fdo-1.0)
endif()
if(NOT CORVELLE_WPE_EXTENSION_FOUND OR NOT CORVELLE_WPE_UI_FOUND)
  message(STATUS "WPE WebKit not found: the WPE extension and runner are not built "
                 "(install libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev)")
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Cross build: the WPE extension and runner are built for the build machine only")
  return()
endif()
if(CORVELLE_SANITIZE)
  # The engine's processes are not instrumented, and the extension is loaded
  # into one of them.
  message(STATUS "Sanitizer build: the WPE extension and runner are not built")
  return()
endif()

# Only the extension is in its folder: the web process loads every library
# there.
set(CORVELLE_WPE_EXTENSION_DIR ${CMAKE_BINARY_DIR}/wpe-extension)
add_library(corvelle-wpe MODULE
  ${CMAKE_CURRENT_LIST_DIR}/extension/host.cpp)
target_link_libraries(corvelle-wpe PRIVATE PkgConfig::CORVELLE_WPE_EXTENSION ${CMAKE_DL_LIBS})
set_target_properties(corvelle-wpe PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CORVELLE_WPE_EXTENSION_DIR})

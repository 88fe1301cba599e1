# The plug-in in WPE WebKit, which has no NPAPI: a web-process extension
# (libcorvelle-wpe.so) that loads the installed plug-in and is its browser, and
# corvelle-wpe-runner, the page runner on WPE (headless, fdo backend).
# Included from browser/CMakeLists.txt; built when WPE WebKit is found.
set(CORVELLE_WPE_TARGET_GLIBCONFIG_DIR "" CACHE PATH
    "Cross build: the folder of the target's glibconfig.h (empty: no WPE in a cross build)")
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(CORVELLE_WPE_EXTENSION IMPORTED_TARGET wpe-web-extension-1.1)
  pkg_check_modules(CORVELLE_WPE_UI IMPORTED_TARGET wpe-webkit-1.1 wpebackend-fdo-1.0)
elseif(PkgConfig_FOUND AND CORVELLE_WPE_TARGET_GLIBCONFIG_DIR)
  # Debian 12 cannot install WPE WebKit's development packages for another
  # architecture beside the machine's own (libsoup-3.0-dev needs
  # gobject-introspection, which needs python3, of the target's
  # architecture), but its runtime libraries it can.  The headers are the
  # same for every architecture but GLib's glibconfig.h, so the build
  # machine's are taken (pkg-config answers for the build machine here) with
  # the target's glibconfig.h, and the target's libraries are linked by
  # their file names.
  pkg_check_modules(corvelle_wpe_headers QUIET wpe-web-extension-1.1 wpe-webkit-1.1
                    wpebackend-fdo-1.0)
  set(wpe_include_dirs)
  foreach(dir IN LISTS corvelle_wpe_headers_INCLUDE_DIRS)
    if(dir MATCHES "/lib/[^/]+/glib-2\\.0/include$")
      set(dir ${CORVELLE_WPE_TARGET_GLIBCONFIG_DIR})
    endif()
    list(APPEND wpe_include_dirs ${dir})
  endforeach()
  set(wpe_libraries)
  foreach(name WPEWebKit-1.1.so.0 WPEBackend-fdo-1.0.so.1 wpe-1.0.so.1 gio-2.0.so.0
               gobject-2.0.so.0 glib-2.0.so.0)
    find_library(CORVELLE_WPE_LIB_${name} NAMES lib${name})
    if(NOT CORVELLE_WPE_LIB_${name})
      message(FATAL_ERROR "lib${name} of the target is not installed "
                          "(scripts/wpe-armhf.sh installs WPE WebKit's runtime for armhf)")
    endif()
    list(APPEND wpe_libraries ${CORVELLE_WPE_LIB_${name}})
  endforeach()
  if(corvelle_wpe_headers_FOUND)
    foreach(part EXTENSION UI)
      add_library(PkgConfig::CORVELLE_WPE_${part} INTERFACE IMPORTED)
      set_target_properties(PkgConfig::CORVELLE_WPE_${part} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${wpe_include_dirs}"
        INTERFACE_LINK_LIBRARIES "${wpe_libraries}")
      set(CORVELLE_WPE_${part}_FOUND TRUE)
    endforeach()
    # The target's libraries need others of its own that the linker need not see.
    target_link_options(PkgConfig::CORVELLE_WPE_UI INTERFACE "LINKER:--allow-shlib-undefined")
  endif()
endif()
if(CMAKE_CROSSCOMPILING AND NOT CORVELLE_WPE_EXTENSION_FOUND)
  message(STATUS "Cross build: the WPE extension and runner are not built "
                 "(scripts/wpe-armhf.sh builds them for armhf)")
  return()
endif()
if(NOT CORVELLE_WPE_EXTENSION_FOUND OR NOT CORVELLE_WPE_UI_FOUND)
  message(STATUS "WPE WebKit not found: the WPE extension and runner are not built "
                 "(install libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev)")
  return()
endif()
if(CORVELLE_SANITIZE)
  # The engine's processes are not instrumented, and the extension is loaded
  # into one of them.
  message(STATUS "Sanitizer build: the WPE extension and runner are not built")
  return()
endif()

# The JavaScript host, with the WPE backend in place of the WebAssembly one,
# as one source of the extension.
include(${PROJECT_SOURCE_DIR}/cmake/HostScripts.cmake)
set(wpe_host_names ${CMAKE_CURRENT_BINARY_DIR}/wpe/host_names.js)
corvelle_host_names(${wpe_host_names})
set(wpe_host_scripts ${wpe_host_names})
foreach(script texts values backend wpe_backend instances host)
  list(APPEND wpe_host_scripts ${CORVELLE_HOST_DIR}/${script}.js)
endforeach()
set(wpe_host_bundle ${CMAKE_CURRENT_BINARY_DIR}/wpe/host_bundle.cpp)
add_custom_command(OUTPUT ${wpe_host_bundle}
  COMMAND ${CMAKE_COMMAND} "-DSCRIPTS=${wpe_host_scripts}" -DOUTPUT=${wpe_host_bundle}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake
  DEPENDS ${wpe_host_scripts} ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake
  COMMENT "Bundling the JavaScript host for the WPE extension"
  VERBATIM)

# Only the extension is in its folder: the web process loads every library
# there.  The plug-in is not linked: the extension loads the installed one.
set(CORVELLE_WPE_EXTENSION_DIR ${CMAKE_BINARY_DIR}/wpe-extension)
set(corvelle_wpe_extension_sources
  extension/extension.cpp
  extension/host.cpp)
list(TRANSFORM corvelle_wpe_extension_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
add_library(corvelle-wpe MODULE ${corvelle_wpe_extension_sources}
  ${CORVELLE_HOST_DIR}/browser_table.cpp
  ${wpe_host_bundle})
# "runner/page_scripts.h" (plain text, no Qt) and "wpe/wpe_protocol.h"; the
# host's browser table and bundle.
target_include_directories(corvelle-wpe PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..
                                                ${CMAKE_CURRENT_LIST_DIR}/extension
                                                ${CORVELLE_HOST_DIR})
target_link_libraries(corvelle-wpe PRIVATE npapi_headers PkgConfig::CORVELLE_WPE_EXTENSION
                                           ${CMAKE_DL_LIBS})
include(GNUInstallDirs)
target_compile_definitions(corvelle-wpe PRIVATE
  CORVELLE_WPE_INSTALLED_PLUGIN_DIR="${CMAKE_INSTALL_PREFIX}/lib/mozilla/plugins")
# Only the entry point is exported (G_MODULE_EXPORT).
set_target_properties(corvelle-wpe PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CORVELLE_WPE_EXTENSION_DIR}
  CXX_VISIBILITY_PRESET hidden
  AUTOMOC OFF)
# Installed in a folder of its own, which a launcher names
# (cog --web-extensions-dir=<libdir>/corvelle/wpe-extension).
install(TARGETS corvelle-wpe LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/corvelle/wpe-extension
        COMPONENT wpe)

# The page runner on WPE: the runner core's command line, checks, messages and
# verdicts, with a view of its own.  Qt's event loop is GLib's default main
# context, where the engine's sources run too.
add_executable(corvelle-wpe-runner
  ${CMAKE_CURRENT_LIST_DIR}/runner/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner/wpe_page_runner.cpp)
target_include_directories(corvelle-wpe-runner PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(corvelle-wpe-runner PRIVATE corvelle_runner_core PkgConfig::CORVELLE_WPE_UI)
# GLib's headers use the names of Qt's keywords (signals, slots).
target_compile_definitions(corvelle-wpe-runner PRIVATE
  QT_NO_KEYWORDS
  CORVELLE_DEFAULT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/plugins"
  CORVELLE_DEFAULT_WPE_EXTENSION_DIR="${CORVELLE_WPE_EXTENSION_DIR}"
  CORVELLE_INSTALLED_WPE_EXTENSION_DIR="../${CMAKE_INSTALL_LIBDIR}/corvelle/wpe-extension")
set_target_properties(corvelle-wpe-runner PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  AUTOMOC OFF)
# The extension the runner loads, built with it.
add_dependencies(corvelle-wpe-runner corvelle-wpe)
install(TARGETS corvelle-wpe-runner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wpe)

# The page suite's WPE runs are judged by a node script (wpe/tests/wpe-page.mjs).
find_program(CORVELLE_NODE node)

# Debian packages (cpack -G DEB in a build folder), for the architecture the
# build targets (amd64, or armhf with the cross toolchain file):
#   corvelle-plugin       the plug-in in /usr/lib/mozilla/plugins; needs a
#                         libQor.so from the platform (the virtual package
#                         named by CORVELLE_DEB_QOR_PACKAGE) and ICU;
#   corvelle-desktop-kit  the stand-in libQor.so (so it provides that virtual
#                         package), the scenario checker and scenarios, the
#                         page runner, the TypeScript declarations and the
#                         demo page.  Not made when building against the
#                         platform's libQor;
#   corvelle-device-tools the device check (corvelle-device-check, its pages
#                         and a page runner without a libQor of its own) for
#                         the device, against the platform's libQor.  Made
#                         where the page runner is built (Qt5 WebKit);
#   corvelle-wpe          the plug-in in WPE WebKit: the web-process extension
#                         that loads the installed plug-in, and the WPE page
#                         runner (which the device check uses with --engine
#                         wpe).  Made where WPE WebKit is found.
set(CORVELLE_DEB_QOR_PACKAGE "libqor" CACHE STRING
    "Virtual Debian package that provides the platform's libQor.so")
set(CORVELLE_DEB_MAINTAINER "Corvelle plug-in team <corvelle-plugin@example.org>" CACHE STRING
    "Maintainer field of the Debian packages")

# Debian's name for the target architecture.
set(_corvelle_deb_arches x86_64=amd64 AMD64=amd64 i686=i386 i386=i386 aarch64=arm64 arm=armhf
    armv7l=armhf)
set(CORVELLE_DEB_ARCH "")
foreach(_pair IN LISTS _corvelle_deb_arches)
  string(REPLACE "=" ";" _pair "${_pair}")
  list(GET _pair 0 _processor)
  list(GET _pair 1 _arch)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL _processor)
    set(CORVELLE_DEB_ARCH ${_arch})
  endif()
endforeach()
if(NOT CORVELLE_DEB_ARCH)
  message(STATUS "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}: no packages")
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvelle")
set(CPACK_PACKAGE_CONTACT "${CORVELLE_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CORVELLE_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVELLE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME corvelle-plugin)
# (CPack indents the lines after the summary.)
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "Corvelle media service plug-in for NPAPI browsers
Gives page script in an NPAPI browser a script interface to the Corvelle
media service (23 methods, four event callbacks). Needs the platform's
service-framework library libQor.so.")
set(CPACK_COMPONENT_PLUGIN_DESCRIPTION "${CPACK_DEBIAN_PLUGIN_DESCRIPTION}")

set(CPACK_DEBIAN_DESKTOP-KIT_PACKAGE_NAME corvelle-desktop-kit)
set(CPACK_DEBIAN_DESKTOP-KIT_PACKAGE_PROVIDES ${CORVELLE_DEB_QOR_PACKAGE})
set(CPACK_DEBIAN_DESKTOP-KIT_PACKAGE_RECOMMENDS "corvelle-plugin, xvfb, xauth")
set(CPACK_DEBIAN_DESKTOP-KIT_DESCRIPTION "Corvelle plug-in desktop kit: stand-in libQor and simulated service
Runs and tests the Corvelle plug-in on a desktop: a stand-in libQor.so
backed by a simulated Corvelle service driven by scenario files, the
scenario checker, a QtWebKit page runner (corvelle-run-page runs a page
under a private Xvfb), the TypeScript declarations of the plug-in object
and the demo page.")
# libQor.so lands in /usr/lib: the library cache is refreshed by trigger.
set(CPACK_DEBIAN_DESKTOP-KIT_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/deb/triggers)
set(CPACK_COMPONENT_DESKTOP-KIT_DESCRIPTION "${CPACK_DEBIAN_DESKTOP-KIT_DESCRIPTION}")

# Dependencies.  The plug-in's own: the platform's libQor (a virtual
# package); ICU's common library and the C and C++ runtimes come from
# dpkg-shlibdeps, which reads the binaries' needed libraries and symbol
# versions.
find_program(CORVELLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CORVELLE_DPKG_SHLIBDEPS)
  # dpkg-shlibdeps reads the target architecture from the binaries and finds
  # the armhf libraries through multiarch.  libQor.so belongs to no package it
  # knows: it is found in the build (or the platform's prefix) and left to
  # the explicit dependency above.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(CORVELLE_STANDIN_QOR)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
  else()
    get_filename_component(_corvelle_qor_dir "${Qor_LIBRARY}" DIRECTORY)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_corvelle_qor_dir})
  endif()
  set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "${CORVELLE_DEB_QOR_PACKAGE}")
else()
  # Without dpkg-dev: ICU's library package named after the version built
  # against, and the C++ runtime of the Debian 12 compiler.
  string(REGEX MATCH "^[0-9]+" _corvelle_icu_major "${ICU_VERSION}")
  set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS
      "${CORVELLE_DEB_QOR_PACKAGE}, libicu${_corvelle_icu_major}, libstdc++6 (>= 11), libgcc-s1 (>= 3.5), libc6")
  message(STATUS "dpkg-shlibdeps not found (dpkg-dev): the packages' library dependencies are fixed")
endif()

set(CPACK_DEBIAN_DEVICE-TOOLS_PACKAGE_NAME corvelle-device-tools)
# It checks the plug-in installed beside it, which needs no Xvfb where the
# device has a display.
set(CPACK_DEBIAN_DEVICE-TOOLS_PACKAGE_RECOMMENDS
    "corvelle-plugin (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), xvfb, xauth")
set(CPACK_DEBIAN_DEVICE-TOOLS_DESCRIPTION "Corvelle plug-in device check: the plug-in against the platform's libQor
Checks the Corvelle plug-in on the device, in QtWebKit, against the
platform's own libQor.so: corvelle-device-check runs the check pages (every
method and its argument rules and result types, the four event callbacks,
teardown while events stream, two instances, a page reload) and writes a
line per check, JUnit XML and an exit status.  The pages also run in the
device's own browser.")
set(CPACK_COMPONENT_DEVICE-TOOLS_DESCRIPTION "${CPACK_DEBIAN_DEVICE-TOOLS_DESCRIPTION}")

set(CPACK_DEBIAN_WPE_PACKAGE_NAME corvelle-wpe)
set(CPACK_DEBIAN_WPE_PACKAGE_RECOMMENDS
    "corvelle-plugin (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_WPE_DESCRIPTION "Corvelle plug-in in WPE WebKit: its web-process extension and page runner
WPE WebKit has no NPAPI. Its web process loads this extension, which loads
the installed Corvelle plug-in (corvelle-plugin) and is its browser: pages
use <embed type=\"application/corvelle\"> as in an NPAPI browser. Start the
launcher with the extension's folder (cog --web-extensions-dir=...). Also
corvelle-wpe-runner, which runs a page in headless WPE WebKit (and the
device check's pages with corvelle-device-check --engine wpe).")
set(CPACK_COMPONENT_WPE_DESCRIPTION "${CPACK_DEBIAN_WPE_DESCRIPTION}")

if(CORVELLE_STANDIN_QOR)
  set(CPACK_COMPONENTS_ALL plugin desktop-kit)
  if(TARGET corvelle-device-check)
    list(APPEND CPACK_COMPONENTS_ALL device-tools)
  endif()
else()
  set(CPACK_COMPONENTS_ALL plugin)
endif()
if(TARGET corvelle-wpe-runner)
  list(APPEND CPACK_COMPONENTS_ALL wpe)
endif()
include(CPack)

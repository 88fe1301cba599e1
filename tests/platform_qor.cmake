# A plug-in build configured against a libQor other than the stand-in:
# tests/minimal_qor built and installed into a prefix, the plug-in configured
# with CORVELLE_QOR_ROOT=<prefix>, built and checked (tests/platform_qor_build.sh).
# The nested builds are plain ones: a sanitizer build would only repeat them.
if(CORVELLE_SANITIZE OR CORVELLE_TSAN)
  return()
endif()
add_test(NAME platform_qor_build
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/platform_qor_build.sh
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/platform_qor_build
                 ${CMAKE_COMMAND} ${CMAKE_NM} ${CMAKE_READELF}
                 "${CMAKE_TOOLCHAIN_FILE}" "${CMAKE_CXX_COMPILER_LAUNCHER}" "${CORVELLE_WERROR}")
set_tests_properties(platform_qor_build PROPERTIES TIMEOUT 900)

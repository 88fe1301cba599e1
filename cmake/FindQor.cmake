# Finds the platform's libQor: include/qor/qor.h and lib/libQor.so under
# Qor_ROOT or CORVELLE_QOR_ROOT (or the default search paths).
#
# Defines the imported target Qor::Qor, Qor_FOUND, Qor_INCLUDE_DIR and
# Qor_LIBRARY.
set(_qor_hints)
foreach(_qor_root IN ITEMS "${CORVELLE_QOR_ROOT}" "$ENV{CORVELLE_QOR_ROOT}")
  if(_qor_root)
    list(APPEND _qor_hints "${_qor_root}")
  endif()
endforeach()

# A root that was named is the only place looked at.
set(_qor_where)
if(_qor_hints)
  set(_qor_where NO_DEFAULT_PATH)
endif()
find_path(Qor_INCLUDE_DIR qor/qor.h HINTS ${_qor_hints} PATH_SUFFIXES include ${_qor_where})
find_library(Qor_LIBRARY Qor HINTS ${_qor_hints}
             PATH_SUFFIXES lib lib/${CMAKE_LIBRARY_ARCHITECTURE} ${_qor_where})

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Qor REQUIRED_VARS Qor_LIBRARY Qor_INCLUDE_DIR)

if(Qor_FOUND AND NOT TARGET Qor::Qor)
  add_library(Qor::Qor SHARED IMPORTED)
  set_target_properties(Qor::Qor PROPERTIES
    IMPORTED_LOCATION "${Qor_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Qor_INCLUDE_DIR}"
    # Linked as -lQor from its folder, so that the plug-in needs "libQor.so"
    # (not a path of the build machine) even if the library has no soname.
    IMPORTED_NO_SONAME TRUE)
endif()
mark_as_advanced(Qor_INCLUDE_DIR Qor_LIBRARY)
unset(_qor_hints)
unset(_qor_root)
unset(_qor_where)

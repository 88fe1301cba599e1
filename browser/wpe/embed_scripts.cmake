# Writes OUTPUT, a C++ source holding the JavaScript host's bundle for the
# WPE extension: the SCRIPTS (a list of files), in order, inside one function
# of the native calls, `(function (corvelleNative) { ... })`, as
# kCorvelleHostBundle and its length.  Run with cmake -P at build time.
set(bundle "(function (corvelleNative) {\n")
foreach(script IN LISTS SCRIPTS)
  file(READ ${script} text)
  get_filename_component(name ${script} NAME)
  string(APPEND bundle "// ---- ${name}\n${text}\n")
endforeach()
string(APPEND bundle "})\n")
set(delimiter "corvelle_js")
string(FIND "${bundle}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "a host script contains the bundle's delimiter )${delimiter}\"")
endif()
file(WRITE ${OUTPUT}.new "// Made by browser/wpe/embed_scripts.cmake from web/host/.
#include \"host_bundle.h\"

namespace corvelle_wpe {

const char kCorvelleHostBundle[] = R\"${delimiter}(${bundle})${delimiter}\";
const size_t kCorvelleHostBundleLength = sizeof(kCorvelleHostBundle) - 1;

}  // namespace corvelle_wpe
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)

# The NPAPI declarations are checked at compile time on every build for the
# build's own word size.  This test also compiles the checks for 32-bit
# (the device's word size) when the compiler can target it (g++-multilib).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -m32)
check_cxx_source_compiles("#include <stdint.h>\nint main() { return sizeof(void*) == 4 ? 0 : 1; }"
                          CORVELLE_HAVE_M32)
unset(CMAKE_REQUIRED_FLAGS)
if(CORVELLE_HAVE_M32 AND NOT NPAPI_SDK_DIR)
  add_test(NAME npapi_abi_32bit
           COMMAND ${CMAKE_CXX_COMPILER} -m32 -std=c++17 -fsyntax-only -Wall -Wextra
                   -I${PROJECT_SOURCE_DIR}/npapi -I${PROJECT_SOURCE_DIR}
                   ${PROJECT_SOURCE_DIR}/npapi/npapi_abi_check.cpp
                   -x c++ ${PROJECT_SOURCE_DIR}/plugin/FuncTables.h)
else()
  message(STATUS "No -m32 support: the 32-bit NPAPI layout check is skipped")
endif()

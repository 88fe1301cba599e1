# The library's dynamic symbol table: the NPAPI entry points and instance
# callbacks, nothing else, nothing of libQor, which it needs as a library.
add_test(NAME plugin_exports
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:npcorvelle>
                 ${CMAKE_NM} ${CMAKE_READELF})

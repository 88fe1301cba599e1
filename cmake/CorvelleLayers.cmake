# The plug-in's layers as build targets (docs/architecture.md: "The layers").
#
# Each layer folder (base/, channel/, service/, script/, plugin/) builds one
# library, corvelle_<layer>, with corvelle_add_layer() in its own
# CMakeLists.txt.  A layer links the layer right below it, and so sees the
# headers of every lower layer and never those of a higher one: an include of
# a higher layer's header does not compile.
#
# Includes keep their spelling from the repository root ("channel/CQorBase.h")
# and files stay where they are.  A layer's headers are not reached through
# the source folder but through an include tree of the layer's own in the
# build folder, which holds a link to each header the layer lists:
#   <build>/layers/<layer>/include/<layer>/<header>  ->  <source>/<layer>/<header>
# That tree is the layer's PUBLIC include directory.  Headers listed as
# INTERNAL_HEADERS go into a second tree that only the layer's own sources see.
# A header that is not listed cannot be included at all.
#
# libQor: the layers see only its public header qor/qor.h (through
# corvelle_qor) and link the library without taking its include directory, so
# that nothing of the stand-in's own interface (qor/standin.h) is in reach.
# Which libQor a program links is its own choice: the target Qor unless the
# program sets the target property CORVELLE_QOR_LIBRARY to another library
# target (tests/close_race.cmake links a libQor of the tests' own so).

define_property(TARGET PROPERTY CORVELLE_QOR_LIBRARY
  BRIEF_DOCS "The libQor target that the plug-in's layers link into this program"
  FULL_DOCS "Unset: the target Qor (the stand-in, or the platform's library).")

# corvelle_qor: qor/qor.h of the libQor built against (`header`), and the
# library a program chooses.
function(corvelle_add_qor_interface header)
  set(tree ${CMAKE_BINARY_DIR}/layers/qor/include)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/qor)
  file(CREATE_LINK ${header} ${tree}/qor/qor.h SYMBOLIC)
  add_library(corvelle_qor INTERFACE)
  target_include_directories(corvelle_qor INTERFACE ${tree})
  set(chosen "$<TARGET_PROPERTY:CORVELLE_QOR_LIBRARY>")
  target_link_libraries(corvelle_qor INTERFACE
    "$<LINK_ONLY:$<IF:$<BOOL:${chosen}>,${chosen},Qor>>")
endfunction()

# Links each of `headers` (relative to the calling folder) into `tree`/<layer>/.
function(_corvelle_layer_tree layer tree)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/${layer})
  foreach(header IN LISTS ARGN)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${tree}/${layer}/${header} SYMBOLIC)
  endforeach()
endfunction()

# corvelle_add_layer(<layer> [OBJECT] SOURCES <files...> HEADERS <files...>
#                    [INTERNAL_HEADERS <files...>] LINKS <targets...>)
#
# corvelle_<layer>: a static library of SOURCES (an object library with
# OBJECT), whose PUBLIC include tree holds HEADERS and which links LINKS
# PUBLIC (the layer below, and what the layer itself uses).
# corvelle_<layer>_headers: compiles every header of the layer once, with the
# layer's own include directories, so that a header that only higher layers
# include is held to the same rule.  Its object is linked into nothing.
function(corvelle_add_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OBJECT" "" "SOURCES;HEADERS;INTERNAL_HEADERS;LINKS")
  set(target corvelle_${layer})
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  _corvelle_layer_tree(${layer} ${root}/include ${arg_HEADERS})
  _corvelle_layer_tree(${layer} ${root}/internal ${arg_INTERNAL_HEADERS})

  set(kind STATIC)
  if(arg_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${target} ${kind} ${arg_SOURCES} ${arg_HEADERS} ${arg_INTERNAL_HEADERS})
  target_include_directories(${target} PUBLIC ${root}/include PRIVATE ${root}/internal)
  target_link_libraries(${target} PUBLIC ${arg_LINKS})

  set(check_source ${root}/all_headers.cpp)
  set(content "// Every header of ${layer}/, compiled in the layer's own context.\n")
  foreach(header IN LISTS arg_HEADERS arg_INTERNAL_HEADERS)
    string(APPEND content "#include \"${layer}/${header}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${check_source} CONTENT "${content}")
  add_library(${target}_headers OBJECT ${check_source})
  target_include_directories(${target}_headers PRIVATE ${root}/internal)
  target_link_libraries(${target}_headers PRIVATE ${target})

  # For the build's own check that a lower layer cannot include these
  # (tests/layers.cmake).
  set_property(GLOBAL APPEND PROPERTY CORVELLE_LAYERS ${layer})
  set_property(GLOBAL PROPERTY CORVELLE_LAYER_HEADERS_${layer} ${arg_HEADERS})
endfunction()

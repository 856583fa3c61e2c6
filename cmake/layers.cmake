# The program's layers (src/layers.txt): a static library kiv-<folder> for
# each folder of src/, linking the libraries of the layers it uses and
# exposing its own headers alone.
#
# The compiler sees a folder's files through links of their own in the build
# tree: its headers in layers/<folder>/include/<folder>/, its sources in
# layers/<folder>/src/<folder>/. A library's include path holds the include
# folders of its own layer and of the layers it may use, and a source's own
# folder holds no header, so an include of a layer above or beside names no
# file in any spelling: "channel/channel.h", <channel/channel.h>, or
# "../channel/channel.h" (the compiler resolves a relative include from the
# link's folder, not from the file it points at).
#
# Sets KIV_LAYERS (the folders built, from the bottom) and, per layer,
# KIV_LAYER_USES_<folder> (every layer it may use) and
# KIV_LAYER_SOURCES_<folder> (the links of its sources).

set(KIV_LAYER_TABLE ${PROJECT_SOURCE_DIR}/src/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIV_LAYER_TABLE})
set(KIV_LAYER_LINKS ${CMAKE_BINARY_DIR}/layers)
# The files of a folder that hold a program's main, built into no library.
set(KIV_PROGRAM_MAINS entry/kiv.cpp)
# The program's own sources are compiled with the conversion warnings too:
# a value that changes its sign or loses bits on the way says so, in both
# word sizes (the lab, the tests and the fuzz targets are left out).
set(KIV_LAYER_WARNINGS -Wconversion -Wsign-conversion)

file(STRINGS ${KIV_LAYER_TABLE} kiv_layer_lines REGEX "^[a-z]")
set(KIV_LAYERS)
set(kiv_declared)
foreach(line IN LISTS kiv_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(POP_FRONT words folder)
  foreach(used IN LISTS words)
    if(NOT used IN_LIST kiv_declared)
      message(FATAL_ERROR "src/layers.txt: ${folder} uses ${used}, which is not a layer below it")
    endif()
  endforeach()
  list(APPEND kiv_declared ${folder})
  # Every layer it may use: those it names and theirs.
  set(all ${words})
  foreach(used IN LISTS words)
    list(APPEND all ${KIV_LAYER_USES_${used}})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(KIV_LAYER_USES_${folder} ${all})

  set(links ${KIV_LAYER_LINKS}/${folder})
  file(REMOVE_RECURSE ${links})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(NOT headers AND NOT sources)
    continue()  # a layer to come
  endif()
  list(APPEND KIV_LAYERS ${folder})
  file(MAKE_DIRECTORY ${links}/include/${folder} ${links}/src/${folder})
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${links}/include/${folder}/${name} SYMBOLIC)
  endforeach()
  set(library_sources)
  set(KIV_LAYER_SOURCES_${folder})
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    set(link ${links}/src/${folder}/${name})
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
    list(APPEND KIV_LAYER_SOURCES_${folder} ${link})
    if(NOT "${folder}/${name}" IN_LIST KIV_PROGRAM_MAINS)
      list(APPEND library_sources ${link})
    endif()
  endforeach()

  set_source_files_properties(${KIV_LAYER_SOURCES_${folder}} PROPERTIES
                              COMPILE_OPTIONS "${KIV_LAYER_WARNINGS}")
  if(library_sources)
    add_library(kiv-${folder} STATIC ${library_sources})
    target_include_directories(kiv-${folder} PUBLIC ${links}/include)
    set(scope PUBLIC)
  else()
    add_library(kiv-${folder} INTERFACE)
    target_include_directories(kiv-${folder} INTERFACE ${links}/include)
    set(scope INTERFACE)
  endif()
  foreach(used IN LISTS words)
    if(TARGET kiv-${used})
      target_link_libraries(kiv-${folder} ${scope} kiv-${used})
    endif()
  endforeach()
endforeach()

# A folder of src/ that the table does not name is in no layer.
file(GLOB kiv_folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/src/*)
foreach(path IN LISTS kiv_folders)
  if(IS_DIRECTORY ${path})
    get_filename_component(folder ${path} NAME)
    if(NOT folder IN_LIST kiv_declared)
      message(FATAL_ERROR "src/${folder}: a folder of no layer; give it its line in src/layers.txt")
    endif()
  endif()
endforeach()

# The link of a source of src/ as the build compiles it: src/<folder>/<file>.
function(kiv_layer_source var path)
  string(REGEX REPLACE "^([^/]+)/" "\\1/src/\\1/" rel ${path})
  set(${var} ${KIV_LAYER_LINKS}/${rel} PARENT_SCOPE)
endfunction()

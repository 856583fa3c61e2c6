# Files built into kiv-sim at configure time.

# Builds a C++ source holding the help pages of data/help, so that kiv-sim can
# place them in its sandbox wherever it runs.
function(kiv_embed_help out)
  file(GLOB pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/help/kiv_info*)
  list(SORT pages)
  set(arrays "")
  set(table "")
  set(n 0)
  foreach(page ${pages})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
    get_filename_component(name ${page} NAME)
    file(READ ${page} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(LENGTH "${hex}" hexlen)
    math(EXPR len "${hexlen} / 2")
    string(APPEND arrays "const unsigned char page${n}[] = {${bytes} 0};\n")
    string(APPEND table "    {\"${name}\", ${len}, page${n}},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  set(body "// Generated from data/help when the build is configured.\n#include \"help_pages.h\"\n\nnamespace lab {\nnamespace {\n${arrays}}  // namespace\n\nconst HelpPage kHelpPages[] = {\n${table}    {nullptr, 0, nullptr},\n};\nconst int kHelpPageCount = ${n};\n\n}  // namespace lab\n")
  file(WRITE ${out}.tmp "${body}")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
endfunction()

# Builds a C++ source defining `const char symbol[]`, the text of one file
# with a terminating NUL, so that a program carries the file built in.
function(kiv_embed_text out file symbol)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name ${file} NAME)
  set(body "// Generated from ${name} when the build is configured.\nnamespace lab {\nextern const char ${symbol}[];\nconst char ${symbol}[] = {${bytes} 0};\n}  // namespace lab\n")
  file(WRITE ${out}.tmp "${body}")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
endfunction()

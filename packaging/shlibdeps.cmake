# Read by cpack before it builds the packages.

if(NOT CPACK_KIV_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "kiv packages: configure with CMAKE_INSTALL_PREFIX=/usr "
                      "(the presets do), not ${CPACK_KIV_INSTALL_PREFIX}")
endif()

# On an amd64 host the 32-bit libraries the i386 programs link with come from
# the amd64 packages lib32ncursesw6, libc6-i386, lib32stdc++6 and so on, and
# dpkg-shlibdeps names those. On an i386 host the same libraries are
# libncursesw6, libc6, libstdc++6: the dependencies are dpkg-shlibdeps'
# answer with those names, at the same versions (both builds of each library
# come from one Debian source and share its symbol versions).
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE kiv_host_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE STREQUAL "i386" AND NOT kiv_host_arch STREQUAL "i386")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/kiv-shlibdeps)
  if(NOT CPACK_TOPLEVEL_DIRECTORY)
    set(work ${CPACK_PACKAGE_DIRECTORY}/kiv-shlibdeps)
  endif()
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "")
  foreach(pair "KIV;kiv" "SIM;kiv-sim")
    list(GET pair 0 comp)
    list(GET pair 1 program)
    execute_process(COMMAND dpkg-shlibdeps -O ${CPACK_KIV_BINARY_DIR}/${program}
                    WORKING_DIRECTORY ${work} RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=(.+)$")
      message(FATAL_ERROR "kiv packages: dpkg-shlibdeps on ${program} failed: ${err}")
    endif()
    set(deps "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "(^|, )lib32([^ ,]+)" "\\1lib\\2" deps "${deps}")
    string(REPLACE "libc6-i386" "libc6" deps "${deps}")
    set(CPACK_DEBIAN_${comp}_PACKAGE_DEPENDS "${deps}")
  endforeach()
endif()

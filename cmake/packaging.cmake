# What `cmake --install` puts where, and the Debian packages built from it.
#
#   cmake --build --preset x64 --target package    (x86: the i386 packages)
#
# gives build/<preset>/packages/kiv_<version>_<arch>.deb and
# kiv-sim_<version>_<arch>.deb. Two components: `kiv` (the program, its help
# pages, the modem firmware folder, kiv(8)) and `sim` (kiv-sim, kiv-sim(1),
# the lab format and the example labs). Nothing is stripped on install; the
# packages carry stripped programs and their debug symbols go to the
# kiv-dbgsym and kiv-sim-dbgsym packages beside them.
include(GNUInstallDirs)

# The program reads and writes under these fixed directories whatever the
# prefix: for the /usr prefix GNUInstallDirs puts them in /etc.
set(KIV_HELP_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/vexa/text/info)
set(KIV_MODEM_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/vexa/qm_modem)
set(KIV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kiv)
set(KIV_SIM_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kiv-sim)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(KIV_PACKAGE_MAINTAINER "Vexa Data Communications Inc. <linewright@vexa.example>"
    CACHE STRING "Maintainer field of the Debian packages")

# Manual pages and changelogs as Debian keeps them: gzip -9n, so that the
# same sources give the same bytes.
find_program(KIV_GZIP gzip REQUIRED)
set(KIV_PKG_OUT ${CMAKE_BINARY_DIR}/packaging)
set(kiv_gz_outputs "")
foreach(pair "docs/kiv.8;kiv.8.gz" "docs/kiv-sim.1;kiv-sim.1.gz"
             "packaging/changelog;changelog.gz")
  list(GET pair 0 src)
  list(GET pair 1 gz)
  add_custom_command(OUTPUT ${KIV_PKG_OUT}/${gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_PKG_OUT}
                     COMMAND ${KIV_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/${src} > ${KIV_PKG_OUT}/${gz}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${src} VERBATIM)
  list(APPEND kiv_gz_outputs ${KIV_PKG_OUT}/${gz})
endforeach()
add_custom_target(kiv-compressed-docs ALL DEPENDS ${kiv_gz_outputs})

# The help and modem folders were made absolute when the tree was configured:
# a prefix given only at install time would leave them where they were, and
# for the /usr prefix that is the machine's own /etc. Such an install stops
# before it writes anything, unless DESTDIR stages it.
install(CODE "
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\" AND NOT DEFINED ENV{DESTDIR})
    message(FATAL_ERROR \"kiv: this tree was configured for the prefix ${CMAKE_INSTALL_PREFIX} \"
                        \"and would put its /etc files in ${KIV_HELP_DIR}; configure with \"
                        \"-DCMAKE_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX} instead, or stage with DESTDIR\")
  endif()" COMPONENT kiv)

# kiv
install(TARGETS kiv RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT kiv)
install(DIRECTORY data/help/ DESTINATION ${KIV_HELP_DIR} COMPONENT kiv)
install(DIRECTORY DESTINATION ${KIV_MODEM_DIR} COMPONENT kiv)
install(FILES ${KIV_PKG_OUT}/kiv.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT kiv)
install(FILES README.md docs/departures.md packaging/copyright ${KIV_PKG_OUT}/changelog.gz
        DESTINATION ${KIV_DOC_DIR} COMPONENT kiv)

# kiv-sim: it carries its help pages and default lab built in and needs
# nothing of kiv's package.
if(TARGET kiv-sim)
  install(TARGETS kiv-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
  install(FILES ${KIV_PKG_OUT}/kiv-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT sim)
  install(FILES docs/lab-format.md packaging/copyright ${KIV_PKG_OUT}/changelog.gz
          DESTINATION ${KIV_SIM_DOC_DIR} COMPONENT sim)
  install(DIRECTORY data/labs/ DESTINATION ${KIV_SIM_DOC_DIR}/examples COMPONENT sim)
endif()

# The help pages are conffiles: an administrator's edits survive an upgrade.
file(GLOB kiv_help_pages RELATIVE ${PROJECT_SOURCE_DIR}/data/help
     CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/help/*)
list(SORT kiv_help_pages)
set(kiv_conffiles "")
foreach(page ${kiv_help_pages})
  string(APPEND kiv_conffiles "${KIV_HELP_DIR}/${page}\n")
endforeach()
file(WRITE ${KIV_PKG_OUT}/control/conffiles "${kiv_conffiles}")
configure_file(packaging/kiv.postrm ${KIV_PKG_OUT}/control/postrm @ONLY)
file(CHMOD ${KIV_PKG_OUT}/control/postrm
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vexa Data Communications Inc.")
set(CPACK_PACKAGE_CONTACT ${KIV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The help and modem folders are absolute (/etc for the /usr prefix), so the
# packages are staged with DESTDIR and built from a tree configured for /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_KIV_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kiv sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
else()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# The dependencies come from dpkg-shlibdeps; for the i386 packages built on an
# amd64 host packaging/shlibdeps.cmake names the i386 library packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/shlibdeps.cmake)
set(CPACK_KIV_BINARY_DIR ${CMAKE_BINARY_DIR})

set(CPACK_DEBIAN_KIV_PACKAGE_NAME kiv)
set(CPACK_DEBIAN_KIV_PACKAGE_SOURCE kiv)
# First line: the synopsis; an empty line parts paragraphs.
set(CPACK_DEBIAN_KIV_DESCRIPTION
    "inspect, monitor and test Vexa multiport serial adapters
kiv (Vexa Linewright) is a full-screen terminal tool for the Vexa adapter
drivers. It lists every adapter the drivers serve, shows each adapter's
lines, concentrators and modules with live states and link speeds, watches
single ports live (data, modem signals, flow control, modes and speed),
shows the host-link counters, runs loopback tests, loads modem firmware,
saves any screen to a log file and has a help page on every screen.

It runs as root on a host with the Vexa drivers installed.")
set(CPACK_DEBIAN_KIV_PACKAGE_CONTROL_EXTRA
    "${KIV_PKG_OUT}/control/conffiles;${KIV_PKG_OUT}/control/postrm")
set(CPACK_DEBIAN_KIV_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

set(CPACK_DEBIAN_SIM_PACKAGE_NAME kiv-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SOURCE kiv)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_SIM_DESCRIPTION
    "Vexa Linewright on a simulated lab of serial adapters
kiv-sim is kiv, the full-screen tool for Vexa multiport serial adapters, on
a simulated host: the drivers, boards, concentrators and ports come from a
small lab file, and every file the program reads or writes lies in a
sandbox directory. It shows every screen of kiv without the adapters or
their drivers, for training, demonstration and testing.

The lab format and example labs are in /usr/share/doc/kiv-sim.")

include(CPack)

# What `cmake --install` puts where. The Debian packages are built from the
# same rules by debian/rules (docs/packaging.md): it installs into
# debian/tmp, and debian/kiv.install and debian/kiv-sim.install share the
# files out between kiv and kiv-sim. Manual pages and documents are
# installed as they are; compressing them is the packaging's business.
include(GNUInstallDirs)

# The program reads and writes under these fixed directories whatever the
# prefix: for the /usr prefix GNUInstallDirs puts them in /etc.
set(KIV_HELP_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/vexa/text/info)
set(KIV_MODEM_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/vexa/qm_modem)
set(KIV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kiv)
set(KIV_SIM_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kiv-sim)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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

# kiv: the program, its help pages, the empty modem firmware folder, kiv(8)
# and the choices of this release.
install(TARGETS kiv RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT kiv)
install(DIRECTORY data/help/ DESTINATION ${KIV_HELP_DIR} COMPONENT kiv)
install(DIRECTORY DESTINATION ${KIV_MODEM_DIR} COMPONENT kiv)
install(FILES docs/kiv.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT kiv)
install(FILES docs/departures.md DESTINATION ${KIV_DOC_DIR} COMPONENT kiv)
# The schema of --json, which scripts validate the documents with: data a
# validator reads by its name, beside the program's other data, not a
# document (those are compressed).
install(FILES docs/kiv-report.schema.json DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/kiv COMPONENT kiv)
# The alerting rules of the metrics, for the Prometheus server that scrapes
# the node exporter: data its rule_files name, beside the schema.
install(FILES prometheus/kiv-alerts.yml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/kiv/prometheus
        COMPONENT kiv)

# kiv-sim: it carries its help pages and default lab built in and needs
# nothing of kiv's.
install(TARGETS kiv-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
install(FILES docs/kiv-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
install(FILES docs/lab-format.md DESTINATION ${KIV_SIM_DOC_DIR} COMPONENT sim)
install(DIRECTORY data/labs/ DESTINATION ${KIV_SIM_DOC_DIR}/examples COMPONENT sim)

# Installation and the Debian package.
#
#   cmake --install BUILD [--prefix DIR]      (the prefix is /usr unless set)
#   cmake --build BUILD --target uninstall    removes what the last install put
#   make deb                                  the Debian package, built with
#                                             the flags of dpkg-buildflags
#
# bin/                    vantrel
# libexec/vantrel/        the programs vantrel starts: vuvaravozid.exe and the
#                         Linux stand-ins putty.exe and notepad.exe
# share/man/man1/         vantrel.1, vuvaravozid.exe.1, putty.exe.1,
#                         notepad.exe.1 (compressed)
# share/doc/vantrel/      readme.txt (the help F10 opens), README.md,
#                         copyright, changelog.gz
# share/vantrel/site/     the site template an operator copies to start a
#                         working directory (vantrel.ini, network/Aliens.dat,
#                         firmware/, scripts/, readme.txt)
# sbin/                   vantrel-site: adds, lists and removes the sites of
#                         the report service
# libexec/vantrel/        also vantrel-report-site (what the service runs) and
#                         vantrel-deliver-metrics (its root step)
# share/man/man8/         vantrel-site.8 (compressed)
# share/vantrel/snmp/     snmp.conf: the service's SNMP client settings
# share/vantrel/monitoring/  vantrel-rules.yml (Prometheus alert and recording
#                         rules), prometheus-scrape.yml (a scrape job) and
#                         vantrel-dashboard.json (a Grafana dashboard)
# lib/systemd/system/     vantrel-report@.service and vantrel-report@.timer:
#                         the report of a site in /var/lib/vantrel/SITE as
#                         Prometheus metrics, run by the timer

set(VANTREL_VERSION_TEXT 0.99t)
set(vantrel_site_dir ${CMAKE_INSTALL_DATADIR}/vantrel/site)

# Who the package names as its maintainer: VANTREL_MAINTAINER, else the
# Debian tools' DEBFULLNAME and DEBEMAIL, else the project's own address.
set(vantrel_default_maintainer "Vantrel maintainers <maintainers@users.noreply.c-seed-23ec3608.example>")
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(vantrel_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(vantrel_default_maintainer "$ENV{DEBEMAIL}")
  endif()
endif()
set(VANTREL_MAINTAINER "${vantrel_default_maintainer}" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")

install(TARGETS vantrel DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/putty.exe ${CMAKE_SOURCE_DIR}/tools/notepad.exe
                 ${CMAKE_SOURCE_DIR}/tools/vantrel-report-site
        DESTINATION ${VANTREL_HELPER_DIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/vantrel-site DESTINATION ${CMAKE_INSTALL_SBINDIR})

# Manual pages and the changelog go in compressed, as Debian has them
# (gzip -n: no name or time stamp, the same bytes on every build).
find_program(VANTREL_GZIP gzip REQUIRED)
set(vantrel_compressed)
function(vantrel_gzip source target)
  add_custom_command(OUTPUT ${target}
                     COMMAND ${VANTREL_GZIP} -9nc ${source} > ${target}
                     DEPENDS ${source} VERBATIM)
  set(vantrel_compressed ${vantrel_compressed} ${target} PARENT_SCOPE)
endfunction()
foreach(page vantrel.1 vuvaravozid.exe.1 putty.exe.1 notepad.exe.1)
  vantrel_gzip(${CMAKE_SOURCE_DIR}/doc/${page} ${CMAKE_BINARY_DIR}/doc/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
vantrel_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
vantrel_gzip(${CMAKE_SOURCE_DIR}/doc/vantrel-site.8 ${CMAKE_BINARY_DIR}/doc/vantrel-site.8.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/vantrel-site.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
add_custom_target(vantrel_docs ALL DEPENDS ${vantrel_compressed})
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
              ${CMAKE_SOURCE_DIR}/readme.txt ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The folder placeholders keep firmware/ and scripts/ in the template; the
# pickers skip names beginning with ".".
install(DIRECTORY ${CMAKE_SOURCE_DIR}/site/ DESTINATION ${vantrel_site_dir}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_SOURCE_DIR}/readme.txt DESTINATION ${vantrel_site_dir})
install(FILES ${CMAKE_SOURCE_DIR}/monitoring/vantrel-rules.yml ${CMAKE_SOURCE_DIR}/monitoring/prometheus-scrape.yml
              ${CMAKE_SOURCE_DIR}/monitoring/vantrel-dashboard.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel/monitoring)

# The report service, its timer and its SNMP client settings. The package's
# postinst makes the user and /var/lib/vantrel; its prerm stops and disables
# the sites' timers, its postrm (purge) removes what the service made.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/systemd/vantrel-report@.service
              ${CMAKE_CURRENT_LIST_DIR}/systemd/vantrel-report@.timer
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/snmp/snmp.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel/snmp)

# uninstall: removes every file listed in the install manifest.
configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/uninstall.cmake)

# Debian package.
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${VANTREL_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "${VANTREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "survey and manage the radios of one /24 block from a console table")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel pings every host of a /24 block, identifies the answering radios\n"
    "with snmpwalk and the radio vendor's starutil, shows them in a paged\n"
    "full-screen console table worked with function keys and the mouse, and\n"
    "runs batch operations (firmware upload, reboot, CBQ scripts, alien\n"
    "marking, host names, configuration cleaning) on the selected radios.\n"
    "The package gives /usr/bin/vantrel the cap_net_raw file capability so\n"
    "that it can send pings without root, and has a systemd timer that\n"
    "reports each site's radios as Prometheus metrics for node_exporter.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# snmpwalk comes from snmp; setcap, used by the postinst, from libcap2-bin;
# adduser makes the report service's user.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "snmp, libcap2-bin, adduser")
# The report timer's metrics are read by node_exporter's textfile collector.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "prometheus-node-exporter")
# The stand-ins open their windows with tmux and less, and ssh to the radios.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tmux, less, openssh-client")
find_program(VANTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANTREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(vantrel_installed_binary ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantrel)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${CMAKE_BINARY_DIR}/debian/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
foreach(script prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script} ${CMAKE_BINARY_DIR}/debian/${script} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/prerm
                                       ${CMAKE_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

# Installation and the Debian package.
#
#   cmake --install BUILD [--prefix DIR]
#   cpack --config BUILD/CPackConfig.cmake -G DEB
#
# bin/                    vantrel, vuvaravozid.exe, and the Linux stand-ins
#                         putty.exe and notepad.exe
# share/man/man1/         vantrel.1
# share/doc/vantrel/      readme.txt (the help F10 opens) and README.md
# share/vantrel/site/     the site template an operator copies to start a
#                         working directory (vantrel.ini, network/Aliens.dat,
#                         firmware/, scripts/, readme.txt)

set(VANTREL_VERSION_TEXT 0.99t)
set(vantrel_site_dir ${CMAKE_INSTALL_DATADIR}/vantrel/site)

install(TARGETS vantrel DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/putty.exe ${CMAKE_SOURCE_DIR}/tools/notepad.exe
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/vantrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/readme.txt ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The folder placeholders keep firmware/ and scripts/ in the template; the
# pickers skip names beginning with ".".
install(DIRECTORY ${CMAKE_SOURCE_DIR}/site/ DESTINATION ${vantrel_site_dir}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_SOURCE_DIR}/readme.txt DESTINATION ${vantrel_site_dir})

# Debian package.
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${VANTREL_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "Vantrel maintainers <vantrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "survey and manage the radios of one /24 block from a console table")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantrel pings every host of a /24 block, identifies the answering radios\n"
    "with snmpwalk and the radio vendor's starutil, shows them in a paged\n"
    "full-screen console table worked with function keys and the mouse, and\n"
    "runs batch operations (firmware upload, reboot, CBQ scripts, alien\n"
    "marking, host names, configuration cleaning) on the selected radios.\n"
    "The package gives /usr/bin/vantrel the cap_net_raw file capability so\n"
    "that it can send pings without root.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# snmpwalk comes from snmp; setcap, used by the postinst, from libcap2-bin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "snmp, libcap2-bin")
find_program(VANTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANTREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(vantrel_installed_binary ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantrel)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${CMAKE_BINARY_DIR}/debian/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

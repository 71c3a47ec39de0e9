# The Debian package `orvaadmin`, made by `cpack -G DEB` (scripts/package). Its dependencies
# are those dpkg-shlibdeps finds in the programs, plus the Qt plugin loaded at run time that no
# linked library brings along.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvaadmin)
set(CPACK_PACKAGE_VENDOR "OrvaAdmin")
set(CPACK_PACKAGE_CONTACT "OrvaAdmin maintainers <orvaadmin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Roundtime Administration: Ledgerwell firms and the Roundtime web service in step")
set(CPACK_PACKAGE_DESCRIPTION
    "Downloads the time entered on the Roundtime web service into each firm's Ledgerwell\n\
database, exports the reference data the web users need and uploads it, on demand or on a\n\
schedule. The desktop program orvaadmin, orvaadmin-cli with a systemd user service for\n\
scheduled runs without a desktop, and the secure-channel helper sslsetup.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libqt6sql6-sqlite: the QSQLITE driver the firm database is opened with, which no program
# links. The rest that Qt loads comes with what the programs link, which dpkg-shlibdeps finds:
# the xcb and offscreen platforms with libqt6gui6, the SVG image and icon plugins of the
# window and tray icons with libqt6svg6. ca-certificates: the system CA store the transfers
# verify servers with, unless orvaadmin.conf names a bundle of its own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)

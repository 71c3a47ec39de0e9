# What `cmake --install` puts in place besides the programs (whose install rules sit beside
# their targets), and the Debian package made of it. Paths are relative to the prefix, so
# /usr for the package and /usr/local (or any --prefix) from source come out alike.
include(GNUInstallDirs)

set(ORVA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/orvaadmin)
set(ORVA_USER_UNIT_DIR lib/systemd/user)

# Manual pages, with the version filled in and compressed as Debian keeps them.
find_program(ORVA_GZIP gzip REQUIRED)
set(ORVA_MAN_PAGES orvaadmin orvaadmin-cli sslsetup)
set(ORVA_MAN_OUTPUTS)
foreach(page IN LISTS ORVA_MAN_PAGES)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1
                 @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${ORVA_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/man/${page}.1
            > ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND ORVA_MAN_OUTPUTS ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
endforeach()

# The application icon for the sizes menus and task bars ask for; the SVG serves the rest.
find_program(ORVA_RSVG_CONVERT rsvg-convert)
set(ORVA_ICON_OUTPUTS)
set(ORVA_ICON_SIZES 16 32 48 64 128 256)
if(ORVA_RSVG_CONVERT)
  foreach(size IN LISTS ORVA_ICON_SIZES)
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/orvaadmin.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${ORVA_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${PROJECT_SOURCE_DIR}/data/icons/orvaadmin.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/data/icons/orvaadmin.svg
      VERBATIM)
    list(APPEND ORVA_ICON_OUTPUTS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()
add_custom_target(orva_install_data ALL DEPENDS ${ORVA_MAN_OUTPUTS} ${ORVA_ICON_OUTPUTS})

install(FILES ${ORVA_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/completion/orvaadmin-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME orvaadmin-cli)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/completion/_orvaadmin-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ORVA_DOC_DIR})

# The unit names the program where it is installed. The prefix is known for certain only at
# install time (`cmake --install --prefix P`, or the package's /usr), so it is filled in then.
# One file per prefix: a package build and an install elsewhere may run at the same time.
install(CODE "
  set(ORVA_INSTALLED_CLI \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvaadmin-cli\")
  string(MAKE_C_IDENTIFIER \"\${CMAKE_INSTALL_PREFIX}\" orva_prefix_id)
  set(orva_unit \"${PROJECT_BINARY_DIR}/unit/\${orva_prefix_id}/orvaadmin.service\")
  configure_file(\"${PROJECT_SOURCE_DIR}/contrib/systemd/orvaadmin.service.in\"
                 \"\${orva_unit}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${ORVA_USER_UNIT_DIR}\"
       TYPE FILE FILES \"\${orva_unit}\")
")

include(cmake/OrvaPackage.cmake)

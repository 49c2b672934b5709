# What `cmake --install` puts where, and the Debian package CPack makes of it.
#
#   bin/qx-intro                        the front door
#   libexec/qx-intro/intro              the show itself (run through qx-intro)
#   share/qx-intro/                     the data files
#   share/man/man6/qx-intro.6           the manual page
#   share/applications/qx-intro.desktop the menu entry
#   share/icons/hicolor/NxN/apps/       the icons, made by tools/make_icons

# The manual page and the changelog are installed compressed, as Debian keeps them (gzip -n:
# no name or time stamp, so the same bytes every build).
find_program(GZIP gzip REQUIRED)
foreach(file qx-intro.6 changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${file}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/${file}
      ${CMAKE_BINARY_DIR}/packaging/${file}
    COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/${file}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${file} VERBATIM)
  list(APPEND QX_PACKAGING_FILES ${CMAKE_BINARY_DIR}/packaging/${file}.gz)
endforeach()
add_custom_target(qx_packaging_files ALL DEPENDS ${QX_PACKAGING_FILES})

set(QX_ICON_SIZES 16 22 24 32 48 64 128 256 512)

# Before anything is copied: every built file is there, or the install stops with one line
# naming the first one missing and the prefix untouched (no half-done install).
install(CODE "
  foreach(qx_built \"$<TARGET_FILE:qx-intro>\" \"$<TARGET_FILE:intro>\" ${QX_PACKAGING_FILES})
    if(NOT EXISTS \"\${qx_built}\")
      message(FATAL_ERROR \"\${qx_built} is not built: build the build folder first \"
        \"(cmake --build ${CMAKE_BINARY_DIR}); nothing was installed\")
    endif()
  endforeach()
")
install(TARGETS qx-intro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS intro RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/qx-intro)
install(FILES ${INTRO_DATA_PATHS}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/qx-intro)
install(FILES ${CMAKE_BINARY_DIR}/packaging/qx-intro.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
# Debian's copyright file and changelog, also a plain record of the licence elsewhere.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qx-intro RENAME copyright)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qx-intro)
foreach(size ${QX_ICON_SIZES})
  install(FILES packaging/icons/qx-intro-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME qx-intro.png)
endforeach()

# The menu entry names the data directory of the prefix installed into, which is known only
# at install time (CPack installs into /usr whatever the build was configured with).
install(CODE "
  set(QX_DATA_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/qx-intro\")
  file(READ \"${CMAKE_SOURCE_DIR}/packaging/qx-intro.desktop.in\" qx_entry)
  string(CONFIGURE \"\${qx_entry}\" qx_entry @ONLY)
  set(qx_dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  message(STATUS \"Installing: \${qx_dest}/qx-intro.desktop\")
  file(MAKE_DIRECTORY \"\${qx_dest}\")
  file(WRITE \"\${qx_dest}/qx-intro.desktop\" \"\${qx_entry}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${qx_dest}/qx-intro.desktop\")
")

# The Debian package (scripts/package.sh builds it: there the program goes into games/, as
# Debian keeps games).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qx-intro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The QX! intro developers <qx-intro@example.org>")
set(CPACK_PACKAGE_VENDOR "The QX! intro developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "short audiovisual intro in the 1990s PC demo style")
set(CPACK_PACKAGE_DESCRIPTION
  "QX! is a short self-running intro as the PC demo groups of the 1990s made
them: a VGA-style 320x200 picture through a 256-entry palette, palette
effects, a plasma, typed texts and tracker-module music, in a 4:3 window.
At the end it leaves a coloured text-art screen on the terminal it was
started from.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

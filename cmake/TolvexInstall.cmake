# What `cmake --install` puts in the prefix, and the Debian package CPack makes
# of it: the two programs in bin with the supervisor each starts beside
# itself, and for the desktop program its desktop entry (folders and files
# open in the one running program), its icons in the hicolor theme and its
# AppStream metadata.
#
#   cmake --install build --prefix ~/.local
#   cd build && cpack -G DEB
include(GNUInstallDirs)

set(TOLVEX_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging/linux")

install(TARGETS tolvex_daemon tolvex_supervisor RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(TOLVEX_BUILD_DESKTOP)
  install(TARGETS tolvex RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${TOLVEX_PACKAGING_DIR}/${TOLVEX_IDENTIFIER}.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  configure_file("${TOLVEX_PACKAGING_DIR}/${TOLVEX_IDENTIFIER}.metainfo.xml"
                 "${PROJECT_BINARY_DIR}/packaging/${TOLVEX_IDENTIFIER}.metainfo.xml" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/packaging/${TOLVEX_IDENTIFIER}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(FILES "${TOLVEX_PACKAGING_DIR}/icons/${TOLVEX_IDENTIFIER}.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
  foreach(size IN ITEMS 48 128 256)
    install(FILES "${TOLVEX_PACKAGING_DIR}/icons/${TOLVEX_IDENTIFIER}-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${TOLVEX_IDENTIFIER}.png")
  endforeach()
endif()

set(CPACK_PACKAGE_NAME "tolvex")
set(CPACK_PACKAGE_VENDOR "Vantiro")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop workbench for command-line AI coding agents")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantiro <packages@vantiro.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries' packages from what the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, xdg-utils, gnome-keyring")
set(CPACK_GENERATOR "DEB")
include(CPack)

# Install layout, relocatable bundle folder and Debian package.
#
# `cmake --install <build>` puts the system layout under the prefix:
#   bin/tallowmere
#   share/applications/<identifier>.desktop
#   share/icons/hicolor/{32x32,128x128,256x256}/apps/<identifier>.png
#   share/metainfo/<identifier>.metainfo.xml
#   share/man/man1/tallowmere.1.gz
#   share/doc/tallowmere-desktop/{copyright,changelog.gz}
#
# `cmake --install <build> --component bundle --prefix <dir>/Tallowmere` makes
# the relocatable bundle folder instead (scripts/make-bundle drives it):
#   tallowmere, tallowmere-install-helper (the updater's privileged step),
#   .tallowmere-bundle (the marker the self-updater requires; it records the
#   version),
#   <identifier>.desktop (template), install-desktop-entry, icons/hicolor/...
#
# `cpack -G DEB` packs the system layout under /usr as tallowmere-desktop.

include(GNUInstallDirs)

set(TALLOWMERE_RELEASE_DATE "2026-12-15" CACHE STRING "Release date of this version in the AppStream metainfo (YYYY-MM-DD)")
set(TALLOWMERE_PACKAGE_MAINTAINER "Tallowmere <desktop@${TALLOWMERE_APP_DOMAIN}>" CACHE STRING
    "Maintainer field of the Debian package")

# The desktop entry, the metainfo and the package description are written from
# the compiled-in configuration by a small build tool, so the identifier,
# deep-link schemes, version and description cannot drift from the program's.
add_executable(tm_desktop_files ${CMAKE_SOURCE_DIR}/packaging/desktop_files.cpp)
target_link_libraries(tm_desktop_files PRIVATE tm_platform tm_config)

set(TM_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
set(TM_DESKTOP_FILE ${TM_PACKAGING_DIR}/${TM_IDENTIFIER}.desktop)
set(TM_METAINFO_FILE ${TM_PACKAGING_DIR}/${TM_IDENTIFIER}.metainfo.xml)
set(TM_DESCRIPTION_FILE ${TM_PACKAGING_DIR}/description.txt)
file(MAKE_DIRECTORY ${TM_PACKAGING_DIR})
add_custom_command(
  OUTPUT ${TM_DESKTOP_FILE} ${TM_METAINFO_FILE} ${TM_DESCRIPTION_FILE}
  COMMAND tm_desktop_files desktop ${CMAKE_SOURCE_DIR}/packaging/tallowmere.desktop.in ${TM_DESKTOP_FILE}
  COMMAND tm_desktop_files metainfo ${CMAKE_SOURCE_DIR}/packaging/tallowmere.metainfo.xml.in ${TM_METAINFO_FILE}
          ${TALLOWMERE_RELEASE_DATE}
  COMMAND tm_desktop_files description ${TM_DESCRIPTION_FILE}
  DEPENDS tm_desktop_files ${CMAKE_SOURCE_DIR}/packaging/tallowmere.desktop.in
          ${CMAKE_SOURCE_DIR}/packaging/tallowmere.metainfo.xml.in
  COMMENT "Writing the desktop entry and AppStream metainfo")
add_custom_target(tm_desktop_metadata ALL DEPENDS ${TM_DESKTOP_FILE} ${TM_METAINFO_FILE} ${TM_DESCRIPTION_FILE})
# Building the program alone (as scripts/make-bundle does) also makes what its install needs.
add_dependencies(tallowmere tm_desktop_metadata)

# The manual page, the copyright file and the changelog of the system layout;
# the two that Debian keeps compressed are gzipped without a time stamp, so
# the same sources give the same bytes.
set(TM_ORIGIN "https://${TALLOWMERE_APP_DOMAIN}")
execute_process(COMMAND date -u -R -d "${TALLOWMERE_RELEASE_DATE}" OUTPUT_VARIABLE TM_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/tallowmere.1.in ${TM_PACKAGING_DIR}/tallowmere.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/copyright.in ${TM_PACKAGING_DIR}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${TM_PACKAGING_DIR}/changelog @ONLY)
foreach(page tallowmere.1 changelog)
  add_custom_command(OUTPUT ${TM_PACKAGING_DIR}/${page}.gz
    COMMAND gzip -9nfk ${TM_PACKAGING_DIR}/${page}
    DEPENDS ${TM_PACKAGING_DIR}/${page}
    COMMENT "Compressing ${page}")
endforeach()
add_custom_target(tm_package_docs ALL DEPENDS ${TM_PACKAGING_DIR}/tallowmere.1.gz ${TM_PACKAGING_DIR}/changelog.gz)
add_dependencies(tallowmere tm_package_docs)

configure_file(${CMAKE_SOURCE_DIR}/packaging/install-desktop-entry.in ${TM_PACKAGING_DIR}/install-desktop-entry @ONLY)
# The bundle marker records the bundle's version (the updater checks it).
configure_file(${CMAKE_SOURCE_DIR}/packaging/bundle-marker.in ${TM_PACKAGING_DIR}/bundle-marker @ONLY)

# Icon sizes: 128x128@2x.png is the 256 px image.
set(TM_ICON_32 ${CMAKE_SOURCE_DIR}/icons/32x32.png)
set(TM_ICON_128 ${CMAKE_SOURCE_DIR}/icons/128x128.png)
set(TM_ICON_256 ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png)

# The system layout (component "desktop"; the Debian package holds exactly this).
install(TARGETS tallowmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(FILES ${TM_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${TM_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
install(FILES ${TM_PACKAGING_DIR}/tallowmere.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
install(FILES ${TM_PACKAGING_DIR}/copyright ${TM_PACKAGING_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallowmere-desktop COMPONENT desktop)
foreach(size 32 128 256)
  install(FILES ${TM_ICON_${size}} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TM_IDENTIFIER}.png COMPONENT desktop)
endforeach()

# The relocatable bundle folder (component "bundle", never part of a plain install).
install(TARGETS tallowmere tallowmere-install-helper RUNTIME DESTINATION . COMPONENT bundle EXCLUDE_FROM_ALL)
install(FILES ${TM_PACKAGING_DIR}/bundle-marker DESTINATION . RENAME .tallowmere-bundle
        COMPONENT bundle EXCLUDE_FROM_ALL)
install(FILES ${TM_DESKTOP_FILE} DESTINATION . COMPONENT bundle EXCLUDE_FROM_ALL)
install(PROGRAMS ${TM_PACKAGING_DIR}/install-desktop-entry DESTINATION . COMPONENT bundle EXCLUDE_FROM_ALL)
foreach(size 32 128 256)
  install(FILES ${TM_ICON_${size}} DESTINATION icons/hicolor/${size}x${size}/apps
          RENAME ${TM_IDENTIFIER}.png COMPONENT bundle EXCLUDE_FROM_ALL)
endforeach()

# Debian package of the system layout.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowmere-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tallowmere")
set(CPACK_PACKAGE_CONTACT "${TALLOWMERE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop app for the hosted Tallowmere application")
# Read when the package is made (the file is a build product): the long
# description is the description of the program's configuration, in lines
# that fit a terminal.
set(CPACK_PROJECT_CONFIG_FILE ${TM_PACKAGING_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "if(NOT EXISTS \"${TM_DESCRIPTION_FILE}\")\n"
  "  message(FATAL_ERROR \"${TM_DESCRIPTION_FILE} is missing: build the project before packing it\")\n"
  "endif()\n"
  "file(READ \"${TM_DESCRIPTION_FILE}\" CPACK_DEBIAN_PACKAGE_DESCRIPTION)\n"
  "string(STRIP \"\${CPACK_DEBIAN_PACKAGE_DESCRIPTION}\" CPACK_DEBIAN_PACKAGE_DESCRIPTION)\n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL desktop)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Spell checking in the page's text fields needs a hunspell dictionary; the
# English one is recommended, any other language's serves as well.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${TALLOWMERE_APP_DOMAIN}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

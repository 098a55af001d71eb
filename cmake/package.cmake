# The Debian package, made from this build by `cpack -G DEB`.
#
# Its layout differs from a plain `cmake --install`: the program lives in
# /usr/lib/tulm, but its control file and definitions file are
# configuration files in /etc/tulm, so dpkg keeps a user's edits on upgrade.
# The program reads both beside its own real path, so links in /usr/lib/tulm
# lead there. These install rules belong to the component "deb", which a
# plain install leaves out and the package build installs alone.

set(TULM_DEB_DIR ${CMAKE_BINARY_DIR}/deb-files)
file(MAKE_DIRECTORY ${TULM_DEB_DIR}/lib ${TULM_DEB_DIR}/bin ${TULM_DEB_DIR}/doc)

install(TARGETS tulm RUNTIME DESTINATION lib/tulm COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/data/tulm.ctl ${CMAKE_SOURCE_DIR}/data/archives.ini
        DESTINATION /etc/tulm COMPONENT deb EXCLUDE_FROM_ALL)

# Links between top-level folders are absolute, the one within /usr relative,
# as Debian's policy asks.
foreach(f tulm.ctl archives.ini)
  file(CREATE_LINK /etc/tulm/${f} ${TULM_DEB_DIR}/lib/${f} SYMBOLIC)
  install(FILES ${TULM_DEB_DIR}/lib/${f} DESTINATION lib/tulm COMPONENT deb EXCLUDE_FROM_ALL)
endforeach()
file(CREATE_LINK ../lib/tulm/tulm ${TULM_DEB_DIR}/bin/tulm SYMBOLIC)
install(FILES ${TULM_DEB_DIR}/bin/tulm DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)

# Debian ships manual pages and changelogs compressed, and a copyright file
# for every package.
find_program(TULM_GZIP gzip)
if(TULM_GZIP)
  add_custom_command(
    OUTPUT ${TULM_DEB_DIR}/tulm.1.gz
    COMMAND ${TULM_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/data/tulm.1 > ${TULM_DEB_DIR}/tulm.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/data/tulm.1
    VERBATIM)
  add_custom_command(
    OUTPUT ${TULM_DEB_DIR}/doc/changelog.gz
    COMMAND ${TULM_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/cmake/debian-changelog >
            ${TULM_DEB_DIR}/doc/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian-changelog
    VERBATIM)
  # README holds the switches, the mistake lines and the definitions
  # format: the package's user documentation.
  add_custom_command(
    OUTPUT ${TULM_DEB_DIR}/doc/README.md.gz
    COMMAND ${TULM_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/README.md > ${TULM_DEB_DIR}/doc/README.md.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/README.md
    VERBATIM)
  add_custom_target(tulm_deb_files ALL DEPENDS ${TULM_DEB_DIR}/tulm.1.gz
                                               ${TULM_DEB_DIR}/doc/changelog.gz
                                               ${TULM_DEB_DIR}/doc/README.md.gz)
  install(FILES ${TULM_DEB_DIR}/tulm.1.gz DESTINATION share/man/man1 COMPONENT deb
          EXCLUDE_FROM_ALL)
  install(FILES ${TULM_DEB_DIR}/doc/changelog.gz ${TULM_DEB_DIR}/doc/README.md.gz
          DESTINATION share/doc/tulm COMPONENT deb EXCLUDE_FROM_ALL)
endif()
# The program's license; the paragraph on the test archives is left out, as
# the package holds none of them.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE TULM_LICENSE)
string(FIND "${TULM_LICENSE}" "\n\nThe test archives" TULM_LICENSE_END)
if(TULM_LICENSE_END GREATER 0)
  string(SUBSTRING "${TULM_LICENSE}" 0 ${TULM_LICENSE_END} TULM_LICENSE)
  string(APPEND TULM_LICENSE "\n")
endif()
file(WRITE ${TULM_DEB_DIR}/doc/copyright "${TULM_LICENSE}")
install(FILES ${TULM_DEB_DIR}/doc/copyright DESTINATION share/doc/tulm COMPONENT deb
        EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tulm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tulm authors <tulm@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch converter of old archive files to ZIP")
set(CPACK_PACKAGE_DESCRIPTION "\
tulm converts archives of the DOS and early Windows years (ARJ, LZH,
ARC, ZOO, RAR, ACE, CAB, StuffIt, 7-Zip, tar and the one-file compressors)
into ZIP files with the archivers Debian packages. Each archive is unpacked
into a work folder beside it, packed again, tested, and only then put in
the old one's place; description files (files.bbs, descript.ion) are kept
in step.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only the package's own layout, not the plain install's.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};tulm;deb;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The archivers of the shipped definitions: those of the common formats
# (ZIP, ARJ, LZH, RAR, 7-Zip, gzip, bzip2, xz, tar) are needed, those of ARC,
# CAB and ACE 1.x recommended (a test checks that every program the shipped
# definitions start is covered), a virus scanner suggested.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zip, unzip, p7zip-full, arj, libarchive-tools, unar, xz-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nomarch, cabextract, unace")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "clamav")
file(WRITE ${TULM_DEB_DIR}/conffiles "/etc/tulm/tulm.ctl\n/etc/tulm/archives.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TULM_DEB_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Installation.
#
# Windows: everything goes into one folder, the program beside its control
# file and definitions file (the Windows definitions, installed under the
# name the program looks for), with the README and LICENSE; `cpack` packs
# that folder as tulm-<version>-win64.zip.
if(WIN32)
  install(TARGETS tulm RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/data/tulm.ctl ${CMAKE_SOURCE_DIR}/README.md
                ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/data/archives-windows.ini DESTINATION . RENAME archives.ini)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tulm-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

# POSIX: the program keeps its control file and definitions file
# beside its own real path, so all three go together into <prefix>/lib/tulm,
# and <prefix>/bin/tulm is a relative symbolic link to the program there
# (the program resolves the link to find its files).

set(TULM_INSTALL_DIR lib/tulm)

install(TARGETS tulm RUNTIME DESTINATION ${TULM_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/tulm.ctl ${CMAKE_SOURCE_DIR}/data/archives.ini
        DESTINATION ${TULM_INSTALL_DIR})

# The link is made in the build folder and installed as it is, so that it is
# listed in the install manifest and honours DESTDIR like every other file.
set(TULM_LINK_DIR ${CMAKE_BINARY_DIR}/install-link)
file(MAKE_DIRECTORY ${TULM_LINK_DIR})
file(CREATE_LINK ../${TULM_INSTALL_DIR}/tulm ${TULM_LINK_DIR}/tulm SYMBOLIC)
install(FILES ${TULM_LINK_DIR}/tulm DESTINATION bin)

install(FILES ${CMAKE_SOURCE_DIR}/data/tulm.1 DESTINATION share/man/man1)

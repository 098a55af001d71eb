# Installation: the program keeps its control file and definitions file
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

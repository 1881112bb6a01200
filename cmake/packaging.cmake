# Installation and packages: a Debian package where dpkg is at home, a zip
# for Windows. The version comes from project() alone.

set(ESTRAZIONE_MAINTAINER
    "Seed fe21f0d1 maintainers <maintainers@users.noreply.c-seed-fe21f0d1.example>"
    CACHE STRING "Name and address of the package maintainer")

if(WIN32)
    # Everything at the top of the zip, beside each other.
    install(TARGETS estrazione RUNTIME DESTINATION .)
    install(FILES README.md DESTINATION .)
else()
    include(GNUInstallDirs)
    install(TARGETS estrazione RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # The manual page, the changelog and the copyright notice, compressed
    # without a time stamp where Debian wants them compressed.
    find_program(GZIP_PROGRAM gzip REQUIRED)
    set(docs ${CMAKE_CURRENT_BINARY_DIR}/doc)
    foreach(doc estrazione.1 changelog copyright)
        configure_file(doc/${doc} ${docs}/${doc} @ONLY)
    endforeach()
    add_custom_command(
        OUTPUT ${docs}/estrazione.1.gz ${docs}/changelog.gz
        COMMAND ${GZIP_PROGRAM} -9nkf ${docs}/estrazione.1 ${docs}/changelog
        DEPENDS ${docs}/estrazione.1 ${docs}/changelog)
    add_custom_target(estrazione_docs ALL DEPENDS ${docs}/estrazione.1.gz ${docs}/changelog.gz)

    install(FILES ${docs}/estrazione.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${docs}/changelog.gz ${docs}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME estrazione)
set(CPACK_PACKAGE_VENDOR "the estrazione developers")
set(CPACK_PACKAGE_CONTACT "${ESTRAZIONE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "draw two numbers, the second below a typed limit")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME estrazione-${PROJECT_VERSION}-win32)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Dependencies as dpkg-shlibdeps reads them off the binary.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "estrazione asks for the draw limit of a second number, then draws a first
number from 0 to 10 and a second from 0 to one below the limit, and shows
both, pausing for a key after each of its three screens. Its texts are
Italian. The generator is never seeded, so the same limit always gives the
same pair.")
endif()

include(CPack)

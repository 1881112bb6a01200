# Installation, and the Windows zip. The Debian package is debian/'s, built
# by dpkg-buildpackage from these same install rules; its changelog and
# copyright are the ones installed here too.

set(docs ${CMAKE_CURRENT_BINARY_DIR}/doc)
if(WIN32)
    # Everything at the top of the zip, beside each other. What it says is
    # for the program's users, in their language, with the line ends that
    # Notepad wants.
    install(TARGETS estrazione RUNTIME DESTINATION .)
    configure_file(doc/LEGGIMI.txt ${docs}/LEGGIMI.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${docs}/LEGGIMI.txt DESTINATION .)
else()
    include(GNUInstallDirs)
    install(TARGETS estrazione RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # As Debian's own strip step does: the compilers' names and versions in
    # .comment are of no use to anyone running the program.
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/estrazione\"
        COMMAND_ERROR_IS_FATAL ANY)")

    # The manual pages, English and Italian, and the changelog, compressed
    # without a time stamp where Debian wants them compressed, and the
    # copyright notice.
    find_program(GZIP_PROGRAM gzip REQUIRED)
    configure_file(doc/estrazione.1 ${docs}/estrazione.1 @ONLY)
    configure_file(debian/changelog ${docs}/changelog COPYONLY)
    configure_file(doc/estrazione.it.1 ${docs}/it/estrazione.1 @ONLY)
    set(compressed ${docs}/estrazione.1.gz ${docs}/it/estrazione.1.gz ${docs}/changelog.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND ${GZIP_PROGRAM} -9nkf ${docs}/estrazione.1 ${docs}/it/estrazione.1 ${docs}/changelog
        DEPENDS ${docs}/estrazione.1 ${docs}/it/estrazione.1 ${docs}/changelog)
    add_custom_target(estrazione_docs ALL DEPENDS ${compressed})

    install(FILES ${docs}/estrazione.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${docs}/it/estrazione.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1)
    install(FILES ${docs}/changelog.gz debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The rest makes the Windows zip.
if(NOT WIN32)
    return()
endif()

# The changelog's newest date, "Mon, 21 Dec 2026 09:00:00 +0000", as seconds
# since 1970: the zip's time where there is no git to ask.
function(changelog_time result)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    file(STRINGS debian/changelog dates REGEX "^ -- .*  ")
    list(GET dates 0 date)
    if(NOT date MATCHES "([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) \\+0000$")
        message(FATAL_ERROR "debian/changelog: no date in UTC on its first sign-off line")
    endif()
    set(d ${CMAKE_MATCH_1})
    list(FIND months ${CMAKE_MATCH_2} m)
    set(y ${CMAKE_MATCH_3})
    # Days from 1970-03-01, with the year starting in March (H. Hinnant's days_from_civil).
    if(m LESS 2)
        math(EXPR y "${y} - 1")
        math(EXPR m "${m} + 10")
    else()
        math(EXPR m "${m} - 2")
    endif()
    math(EXPR days "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
    math(EXPR seconds "${days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
    set(${result} ${seconds} PARENT_SCOPE)
endfunction()
changelog_time(ESTRAZIONE_CHANGELOG_TIME)
configure_file(cmake/source_date.cmake.in source_date.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/source_date.cmake)

set(CPACK_PACKAGE_NAME estrazione)
set(CPACK_PACKAGE_VENDOR "the estrazione developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "draw two numbers, the second below a typed limit")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME estrazione-${PROJECT_VERSION}-win32)

include(CPack)

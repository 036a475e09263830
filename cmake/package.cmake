# The Debian package (see CMakeLists.txt). FIVEWORD_MAINTAINER names who makes it, in its
# Maintainer field and its changelog.
set(FIVEWORD_MAINTAINER "fiveword developers <developers@fiveword.invalid>" CACHE STRING
  "Maintainer of the Debian package: name and mail address")

# The files only a package holds are the component `package`, which a plain `cmake --install`
# leaves out (the Debian source package in debian/ installs its own): the copyright file
# and the lintian overrides of debian/, and a changelog in Debian's format.
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT package EXCLUDE_FROM_ALL)
install(FILES debian/fiveword.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME fiveword
  COMPONENT package EXCLUDE_FROM_ALL)
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
# One package of both: the program with its manual page, and the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};package;/")
set(CPACK_PACKAGE_NAME fiveword)
set(CPACK_PACKAGE_VENDOR "fiveword developers")
set(CPACK_PACKAGE_CONTACT ${FIVEWORD_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "five-letter word-guessing game for the terminal")
set(CPACK_PACKAGE_DESCRIPTION "\
The program hides a five-letter word, and the player has six rows to find\n\
it. Each row must be a word of the built-in list; it is then coloured cell\n\
by cell, and an on-screen keyboard gathers what is known about each letter.\n\
A record of finished games is kept in a statistics file in the working\n\
directory.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The directories the package holds are 0755 whatever the umask of whoever packs it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: the packages of the libraries the program is linked with, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The staged files are made ready before they are packed (a plain `cmake --install` leaves
# them as they are): the program loses the sections that stripping leaves (the compiler
# notes of the C library's start files), the manual pages and the changelog are compressed.
set(FIVEWORD_PACKAGE_STEP ${CMAKE_BINARY_DIR}/prepare-package-files.cmake)
file(CONFIGURE OUTPUT ${FIVEWORD_PACKAGE_STEP} @ONLY CONTENT [[
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(programs ${files})
list(FILTER programs INCLUDE REGEX "/games/[^/]+$")
foreach(program IN LISTS programs)
  execute_process(COMMAND @CMAKE_STRIP@ --remove-section=.comment --remove-section=.note
    ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
list(FILTER files INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$|/share/doc/[^/]+/changelog$")
find_program(GZIP gzip REQUIRED)
foreach(file IN LISTS files)
  execute_process(COMMAND ${GZIP} -9 -n -f ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]])
set(CPACK_PRE_BUILD_SCRIPTS ${FIVEWORD_PACKAGE_STEP})
include(CPack)

# The Debian package: skeldavo_<version>_<arch>.deb, built by scripts/package
# (cpack -G DEB in a build configured for /usr). Its documentation goes to
# share/doc/skeldavo: the licence as the copyright file, a changelog and the
# README (its troubleshooting is where a package's user looks), compressed as
# Debian wants them where it does.
find_program(GZIP_PROGRAM gzip REQUIRED)

# The copyright file: who holds it, and the licence's text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE skeldavo_license)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
     "skeldavo ${PROJECT_VERSION}, by The SKELDAVO developers.\n\n${skeldavo_license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
# -n: no name or time stamp in the compressed file, so that it is the same
# whenever it is built; -k keeps what it compresses.
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/packaging/README.md COPYONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/README.md.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/packaging/README.md
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/README.md
  VERBATIM)
add_custom_target(skeldavo_changelog ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_BINARY_DIR}/packaging/README.md.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
              ${PROJECT_BINARY_DIR}/packaging/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skeldavo)
set(CPACK_PACKAGE_VENDOR "The SKELDAVO developers")
set(CPACK_PACKAGE_CONTACT "The SKELDAVO developers <skeldavo@example.org>")
# The synopsis may not start with the package's name.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run an FT-736R VHF/UHF transceiver from the keyboard")
# Read here: CPack escapes a description file's text for XML, apostrophes
# and all, before it reaches the control file.
file(READ ${CMAKE_CURRENT_LIST_DIR}/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The architecture it is built for (scripts/package --arch); by default
# CPack asks dpkg, which names this machine's.
set(SKELDAVO_DEB_ARCHITECTURE "" CACHE STRING "The Debian architecture of the package")
if(SKELDAVO_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SKELDAVO_DEB_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links (libc, libstdc++, libtinfo) from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

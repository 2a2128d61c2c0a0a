# Installing and packaging Quenbrel: the release facts that the installed files carry, a helper
# for the compressed documents Debian wants, and the CPack configuration of two Debian packages,
# one per install component:
#   quenbrel      (component window)  the window, its menu entry, icons, AppStream metadata
#   quenbrel-cli  (component cli)     the command line and its manual page
# `./dev package` builds them (cpack -G DEB) for the prefix /usr.

set(QUENBREL_MAINTAINER "Quenbrel maintainers <quenbrel@example.org>"
  CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")
# The AppStream component id, in reverse-DNS form as AppStream asks.
set(QUENBREL_APPSTREAM_ID "org.example.quenbrel")
# The release of PROJECT_VERSION, as a date and as the changelog's RFC 5322 time.
set(QUENBREL_RELEASE_DATE "2026-12-16")
set(QUENBREL_RELEASE_TIME "Wed, 16 Dec 2026 12:00:00 +0000")

# Makes a `gzip -9n` copy of file at build time (reproducible: no name, no time stamp) and puts
# its path into the variable out.
function(quenbrel_gzip out file)
  get_filename_component(name "${file}" NAME)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/gzip")
  add_custom_command(OUTPUT "${folder}/${name}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy "${file}" "${folder}/${name}"
    COMMAND gzip -9nf "${folder}/${name}"
    DEPENDS "${file}"
    VERBATIM)
  add_custom_target(quenbrel_gzip_${name} ALL DEPENDS "${folder}/${name}.gz")
  set(${out} "${folder}/${name}.gz" PARENT_SCOPE)
endfunction()

# Debian's documents of each package: the copyright and the changelog.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
quenbrel_gzip(quenbrel_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
set(quenbrel_components window cli)
set(quenbrel_packages quenbrel quenbrel-cli)
foreach(component package IN ZIP_LISTS quenbrel_components quenbrel_packages)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${quenbrel_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenbrel)
set(CPACK_PACKAGE_VENDOR "The Quenbrel developers")
set(CPACK_PACKAGE_CONTACT "${QUENBREL_MAINTAINER}")
# The programs decide where to decompose by the prefix they were built for (files/paths).
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# lintian (scripts/check-packages.sh) finds no error or warning; of its notes only
# binary-has-unneeded-section .comment remains: strip keeps the compilers' version strings that
# dh_strip would remove, a few hundred bytes.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${quenbrel_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENBREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE quenbrel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each component's description below starts with its package's own synopsis line; CPack would
# put the project's one in front of both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
# The libraries each program links, with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quenbrel)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION graphics)
# What no library link shows: Qt loads its platform plugin (xcb, wayland) at run time, reads the
# Chinese texts of its dialogs from qtbase_zh_CN.qm, and the captions need a Chinese font.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION "compose and decompose the boot pictures of JVQ devices
JVQ devices keep their four boot pictures in one file, StartUpRes.dll, as
16-bit RGB565 pixels. Quenbrel is a small window that composes that file from
four BMP pictures, decomposes it back into 1.bmp to 4.bmp, and previews each
picture at its natural size. Its texts are Simplified Chinese.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME quenbrel-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_CLI_DESCRIPTION "command line for the boot pictures of JVQ devices
quenbrel-cli composes the StartUpRes.dll boot file of JVQ devices from up to
four BMP pictures, decomposes it into BMP files and describes what a file
holds, from a shell and without a display. It writes the same bytes as the
Quenbrel window.")

include(CPack)

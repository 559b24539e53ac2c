# Release packages: a zip with tavrel.exe, a README for Windows users, the
# license and the third-party notices; a .deb for Linux that follows Debian's
# conventions (checked by scripts/check_packages.sh with lintian).
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "tavrel.example.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tavrel developers <dev@tavrel.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(pkg ${CMAKE_SOURCE_DIR}/packaging)
set(gen ${CMAKE_BINARY_DIR}/packaging)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_SYSTEM_NAME windows-x64)
  # CR LF line ends, and a byte order mark on the README, so Notepad shows them right.
  configure_file(${pkg}/README-windows.txt ${gen}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${gen}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/THIRD_PARTY_NOTICES.txt ${gen}/THIRD_PARTY_NOTICES.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${gen}/README.txt ${gen}/LICENSE.txt ${gen}/THIRD_PARTY_NOTICES.txt DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tavrel keeps a short script of mouse clicks and delays in a small window.
Point the mouse and press F7 for a left click or F8 for a right click to
add it to the script; F9 replays the script in a loop, moving the real
pointer and pressing the real buttons, until F10 stops it. The keys work
while other programs have the focus.
.
Scripts are plain GBK text files that can be edited in the window, saved
and loaded. Tavrel works on X11 displays through the XTest extension, and in
Wayland sessions through the desktop portal's remote desktop interface.")
  # dpkg-shlibdeps computes the libraries' packages and their minimum versions;
  # the font, which has the window's Chinese glyphs, is named by hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")

  # packaging/changelog records each release; its newest entry must name the
  # project's version, and gives the release date to the AppStream file.
  file(STRINGS ${pkg}/changelog changelog_top LIMIT_COUNT 1)
  file(STRINGS ${pkg}/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^tavrel \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog's newest entry is not for version "
                        "${PROJECT_VERSION}: add an entry for this release (${changelog_top})")
  endif()
  string(REGEX REPLACE "^.*>  " "" changelog_date "${changelog_trailer}")
  execute_process(COMMAND date -u -d "${changelog_date}" +%Y-%m-%d
                  OUTPUT_VARIABLE TAVREL_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${pkg}/org.example.tavrel.metainfo.xml.in ${gen}/org.example.tavrel.metainfo.xml @ONLY)

  # Debian wants the changelog and man page compressed with gzip -9n (no name or
  # time stamp, so the bytes depend only on the text).
  foreach(doc changelog tavrel.1)
    add_custom_command(OUTPUT ${gen}/${doc}.gz
      COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${pkg}/${doc} ${gen}/${doc}.gz
      DEPENDS ${pkg}/${doc} VERBATIM)
  endforeach()
  add_custom_target(tavrel_docs ALL DEPENDS ${gen}/changelog.gz ${gen}/tavrel.1.gz)

  install(FILES ${pkg}/org.example.tavrel.desktop DESTINATION share/applications)
  install(FILES ${gen}/org.example.tavrel.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${pkg}/tavrel.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${pkg}/tavrel.png DESTINATION share/icons/hicolor/64x64/apps)
  foreach(size 48 128 256)
    install(FILES ${pkg}/tavrel-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME tavrel.png)
  endforeach()
  install(FILES ${gen}/tavrel.1.gz DESTINATION share/man/man1)
  install(FILES ${pkg}/copyright ${gen}/changelog.gz DESTINATION share/doc/tavrel)
  install(FILES ${pkg}/lintian-overrides DESTINATION share/lintian/overrides RENAME tavrel)
endif()
include(CPack)

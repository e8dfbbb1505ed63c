# What an install of the student program consists of beyond its executables, the Debian
# package made of it by CPack (`cmake --build build --target package`), and the
# self-updating install folder with its update archive.

set(SONORVALE_MAINTAINER "Sonorvale developers <dev@sonorvale.example>")
set(packaging "${PROJECT_SOURCE_DIR}/packaging")
set(generated "${PROJECT_BINARY_DIR}/packaging")

configure_file("${packaging}/sonorvale-student.desktop.in"
  "${generated}/applications/sonorvale-student.desktop" @ONLY)
configure_file("${packaging}/sonorvale-student-autostart.desktop.in"
  "${generated}/autostart/sonorvale-student.desktop" @ONLY)
configure_file("${packaging}/example.sonorvale.Student.metainfo.xml.in"
  "${generated}/example.sonorvale.Student.metainfo.xml" @ONLY)
configure_file("${packaging}/sonorvale-student.1.in" "${generated}/sonorvale-student.1" @ONLY)
configure_file("${packaging}/changelog.in" "${generated}/changelog" @ONLY)
configure_file("${packaging}/prerm.in" "${generated}/prerm" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)

# Debian wants manual pages and changelogs compressed, without a time stamp in the archive.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(file IN ITEMS sonorvale-student.1 changelog)
  add_custom_command(OUTPUT "${generated}/${file}.gz"
    COMMAND "${GZIP_PROGRAM}" -9nfk "${generated}/${file}"
    DEPENDS "${generated}/${file}" VERBATIM)
  list(APPEND compressed "${generated}/${file}.gz")
endforeach()
add_custom_target(sonorvale-packaging-data ALL DEPENDS ${compressed})

install(FILES "${generated}/applications/sonorvale-student.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${generated}/example.sonorvale.Student.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${generated}/sonorvale-student.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${generated}/changelog.gz" "${packaging}/copyright"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${packaging}/icons/sonorvale-student.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(DIRECTORY "${packaging}/icons/hicolor/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
# The program reads /etc/sonorvale/config.json and the desktop reads /etc/xdg/autostart
# whatever the prefix, so these two go there.
install(FILES "${generated}/autostart/sonorvale-student.desktop" DESTINATION /etc/xdg/autostart)
install(FILES "${packaging}/config.json" DESTINATION /etc/sonorvale)

# The Debian package. Its files under /etc are conffiles, so an administrator's edits of
# config.json (and a removed autostart entry) survive upgrades.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonorvale-student)
set(CPACK_PACKAGE_VENDOR "Sonorvale")
set(CPACK_PACKAGE_CONTACT "${SONORVALE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "classroom screen sharing - student client")
# The long description; CPack puts the summary line before it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The student side of classroom screen sharing for Linux computer rooms: a
tray program that finds the teacher's machine on the local network, keeps one
authenticated TLS session with it and shows the teacher's screen full-screen
with keyboard and mouse locked or in a window. It opens pages, shows
reminders, receives class files and lets students raise a hand and pair with
a teacher by a 6-digit code.

The room's shared key, unlock password and teacher keys are set in
/etc/sonorvale/config.json; the program starts at every login.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries found by dpkg-shlibdeps: Qt's Chinese texts for dialog buttons and menus,
# and Qt's Wayland platform for native Wayland sessions.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
file(WRITE "${generated}/conffiles"
  "/etc/sonorvale/config.json\n/etc/xdg/autostart/sonorvale-student.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${generated}/conffiles;${generated}/prerm")
# Only what the product installs; the build's own folders stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)

include(SonorvaleInstallFolder)

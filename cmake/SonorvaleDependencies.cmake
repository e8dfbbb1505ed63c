# Every library the project links, found once here.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)

add_library(sonorvale-asio INTERFACE)
target_include_directories(sonorvale-asio SYSTEM INTERFACE "${ASIO_INCLUDE_DIR}")
target_compile_definitions(sonorvale-asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(sonorvale-asio INTERFACE Threads::Threads)

if(SONORVALE_BUILD_APP)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libswscale libavutil)
  # Update archives are unpacked in-process, permissions kept.
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET GLOBAL libarchive)
  # X11 for the presentation lock: grabs on Qt's xcb connection, the screen saver and DPMS
  # through Xlib and Xext, and the keyboards' escape actions through XKB per input device,
  # with XInput 2 for the list of devices.
  pkg_check_modules(SONORVALE_X11 REQUIRED IMPORTED_TARGET GLOBAL xcb x11 xext)
  pkg_check_modules(SONORVALE_XI REQUIRED IMPORTED_TARGET GLOBAL xi)
  # Native Wayland sessions: the registry probe on a connection of its own, and the
  # keyboard-shortcuts inhibitor on Qt's connection (its wl_display and the windows'
  # wl_surface come from Qt's platform native interface: Qt6::GuiPrivate, whose headers
  # qt6-base-private-dev carries).
  pkg_check_modules(SONORVALE_WAYLAND REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
  pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
  pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
  pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
  pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)

  # Qt as the project uses it: no `signals`/`slots` keywords, and no silent conversions from
  # byte strings to QString or from QString to QUrl (a file path is not a URL).
  add_library(sonorvale-qt INTERFACE)
  target_link_libraries(sonorvale-qt INTERFACE Qt6::Widgets Qt6::DBus)
  target_compile_definitions(sonorvale-qt INTERFACE
    QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING)
endif()
if(SONORVALE_BUILD_TESTS OR SONORVALE_BUILD_BENCH)
  # Test helpers shared with the benchmarks use GoogleTest's assertions.
  find_package(GTest REQUIRED)
endif()
if(SONORVALE_BUILD_TESTS AND SONORVALE_BUILD_APP)
  # Key and mouse input as a person gives it, and the X screen saver's idle time.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  pkg_check_modules(SONORVALE_XSS REQUIRED IMPORTED_TARGET GLOBAL xscrnsaver)
endif()
if(SONORVALE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(LIBAVFORMAT IMPORTED_TARGET libavformat libavcodec libavutil)
endif()

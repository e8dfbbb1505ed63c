# Where an install puts the program and its helpers. Included before the product folders so
# that every install rule and every compiled-in path agrees on the prefix.

# The package installs under /usr (and the room's files under /etc, where the program looks
# for them), so that is the default prefix; -DCMAKE_INSTALL_PREFIX still chooses another.
# A build folder configured before this rule holds CMake's own default, recognised by its
# description, and is moved to /usr as well.
get_property(prefix_help CACHE CMAKE_INSTALL_PREFIX PROPERTY HELPSTRING)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR
   (CMAKE_INSTALL_PREFIX STREQUAL "/usr/local" AND
    prefix_help STREQUAL "Install path prefix, prepended onto install directories."))
  set(CMAKE_INSTALL_PREFIX "/usr" CACHE PATH "Install prefix (the package uses /usr)" FORCE)
endif()
include(GNUInstallDirs)

# The key guardian is a helper the program starts, not a command: it goes to libexec. The
# program finds it beside its own executable (build tree, self-updating install folder) or
# at this path relative to its folder (an install under any prefix).
set(SONORVALE_HELPER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/sonorvale")
file(RELATIVE_PATH SONORVALE_HELPER_DIR_FROM_BINDIR
  "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBEXECDIR}/sonorvale")
set(SONORVALE_INSTALLED_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}/sonorvale-student")

# The distribution's hardening for the builds people install (what dpkg-buildflags gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified libc calls, the stack protector,
# position-independent executables, and relocations read-only and bound at start. Release
# builds only: _FORTIFY_SOURCE needs the optimizer, and sanitizer and fuzzer builds bring
# checks of their own.
option(SONORVALE_HARDENING "Build Release and RelWithDebInfo with Debian's hardening flags" ON)
add_feature_info(Hardening SONORVALE_HARDENING "Debian's hardening flags in release builds")
# SONORVALE_HARDENED says whether this build's programs get them (the package's tests look).
set(SONORVALE_HARDENED OFF)
if(NOT SONORVALE_HARDENING OR SONORVALE_SANITIZE OR SONORVALE_FUZZ)
  return()
endif()
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(SONORVALE_HARDENED ON)
endif()

# With CMAKE_POSITION_INDEPENDENT_CODE, executables are then linked with -pie too.
include(CheckPIESupported)
check_pie_supported()
set(release_config "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
  "$<${release_config}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>"
  "$<${release_config}:-Wformat;-Werror=format-security>")
add_link_options("$<${release_config}:LINKER:-z,relro;LINKER:-z,now>")

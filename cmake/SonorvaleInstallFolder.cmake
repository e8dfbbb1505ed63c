# The self-updating install folder, laid out as update archives hold it and as the program
# recognises its own install (core/config/bundle_location.hpp, student/platform/update_installer):
#   课堂同屏学生端.app/Contents/MacOS/SonorvaleStudent      the program
#   课堂同屏学生端.app/Contents/MacOS/sonorvale-key-guard   its key guardian, found beside it
#   课堂同屏学生端.app/Contents/MacOS/sonorvale-exchange    the updates' folder swap, likewise
#   课堂同屏学生端.app/Contents/Resources/                  icon and VERSION
# and the update archive of it, Sonorvale-Student-<version>.zip, with permissions kept.

set(SONORVALE_BUNDLE_NAME "课堂同屏学生端.app")
set(SONORVALE_INSTALL_FOLDER "${PROJECT_BINARY_DIR}/install-folder")
set(SONORVALE_UPDATE_ZIP "${PROJECT_BINARY_DIR}/Sonorvale-Student-${PROJECT_VERSION}.zip")
set(bundle "${SONORVALE_INSTALL_FOLDER}/${SONORVALE_BUNDLE_NAME}")
set(stamp "${PROJECT_BINARY_DIR}/packaging/install-folder.stamp")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/VERSION" "${PROJECT_VERSION}\n")

# Archives travel to forty machines: the copies are stripped of their debugging data.
set(strip_commands)
if(CMAKE_STRIP)
  set(strip_commands
    COMMAND "${CMAKE_STRIP}" --strip-unneeded "${bundle}/Contents/MacOS/SonorvaleStudent"
    COMMAND "${CMAKE_STRIP}" --strip-unneeded "${bundle}/Contents/MacOS/sonorvale-key-guard"
    COMMAND "${CMAKE_STRIP}" --strip-unneeded "${bundle}/Contents/MacOS/sonorvale-exchange")
endif()
add_custom_command(OUTPUT "${stamp}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${bundle}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${bundle}/Contents/MacOS" "${bundle}/Contents/Resources"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:sonorvale-student>" "${bundle}/Contents/MacOS/SonorvaleStudent"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:sonorvale-key-guard>" "${bundle}/Contents/MacOS/sonorvale-key-guard"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:sonorvale-exchange>" "${bundle}/Contents/MacOS/sonorvale-exchange"
  ${strip_commands}
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/packaging/icons/sonorvale-student.svg"
          "${PROJECT_SOURCE_DIR}/packaging/icons/hicolor/256x256/apps/sonorvale-student.png"
          "${PROJECT_BINARY_DIR}/packaging/VERSION" "${bundle}/Contents/Resources/"
  COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
  DEPENDS sonorvale-student sonorvale-key-guard sonorvale-exchange
          "${PROJECT_SOURCE_DIR}/packaging/icons/sonorvale-student.svg"
  COMMENT "Laying out ${SONORVALE_BUNDLE_NAME}"
  VERBATIM)
add_custom_target(sonorvale-install-folder DEPENDS "${stamp}")

# zip(1) stores each file's mode, so the program stays executable after unpacking.
find_program(ZIP_PROGRAM zip)
if(ZIP_PROGRAM)
  add_custom_command(OUTPUT "${SONORVALE_UPDATE_ZIP}"
    COMMAND "${CMAKE_COMMAND}" -E rm -f "${SONORVALE_UPDATE_ZIP}"
    COMMAND "${ZIP_PROGRAM}" -q -r -y -X "${SONORVALE_UPDATE_ZIP}" "${SONORVALE_BUNDLE_NAME}"
    WORKING_DIRECTORY "${SONORVALE_INSTALL_FOLDER}"
    DEPENDS "${stamp}"
    COMMENT "Packing ${SONORVALE_UPDATE_ZIP}"
    VERBATIM)
  add_custom_target(sonorvale-student-zip DEPENDS "${SONORVALE_UPDATE_ZIP}")
endif()

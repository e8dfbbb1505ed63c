# Helpers that keep each folder's CMakeLists.txt to a list of its own files. Every target
# the project builds is made by one of them, so each gets the same warnings, sanitizers and
# fuzzer instrumentation (sonorvale_target_defaults) without options on the whole directory.

# Adds every CMakeLists.txt-bearing child folder of the current folder, so new modules and
# test folders join the build without editing a shared list.
function(sonorvale_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# sonorvale_target_defaults(<target>)
# Warnings (errors with SONORVALE_WERROR), AddressSanitizer + UndefinedBehaviorSanitizer
# (SONORVALE_SANITIZE) and libFuzzer coverage (SONORVALE_FUZZ) for one target, and Qt's moc
# when the target turns out to have Q_OBJECT classes.
function(sonorvale_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(SONORVALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(SONORVALE_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # PUBLIC so that any program linking a sanitized library also links the runtimes.
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(SONORVALE_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  # Folders add sources to a library after it is made, so the look for Q_OBJECT waits until
  # the whole project is read.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL _sonorvale_moc_if_needed [[${target}]])")
endfunction()

# Turns AUTOMOC on for <target> when one of its sources, or the header of the same name beside
# it, declares a Q_OBJECT, Q_GADGET or Q_NAMESPACE. Runs when CMake configures: a new file in
# a folder's list triggers that by itself; a first Q_OBJECT in a file already built needs one
# more cmake run.
function(_sonorvale_moc_if_needed target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE file)
    cmake_path(REPLACE_EXTENSION file LAST_ONLY ".hpp" OUTPUT_VARIABLE header)
    foreach(candidate IN ITEMS "${file}" "${header}")
      if(EXISTS "${candidate}")
        file(STRINGS "${candidate}" declarations REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
        if(declarations)
          set_target_properties(${target} PROPERTIES AUTOMOC ON)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The include folder for a library in <folder> (core, tools, student/video): a folder
# in the build tree holding only a link at <folder> to the source folder. Includes stay written
# from the top ("core/support/files.hpp", "student/video/display_layer.hpp"), and a library
# sees only the folders it is given, so a core source that includes "student/..." or a video
# source that includes "student/screens/..." does not compile.
function(_sonorvale_include_root folder out)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${folder}")
  set(link "${root}/${folder}")
  set(target "${PROJECT_SOURCE_DIR}/${folder}")
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
  endif()
  if(NOT current STREQUAL target)
    cmake_path(GET link PARENT_PATH parent)
    file(MAKE_DIRECTORY "${parent}")
    file(REMOVE "${link}")
    file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# Most of a source file's compile time goes to the same Qt, Asio, JSON and GoogleTest headers
# and templates: compiled eight to a unit, a library or test program builds in about a third
# of the time. File-local names must therefore differ within one target.
# Xlib's macros (Status, Bool, None) break the Qt headers that would follow them in one unit,
# so a source that sees Xlib, directly or through the project's headers, is compiled alone.
function(_sonorvale_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL _sonorvale_compile_xlib_users_alone [[${target}]])")
endfunction()

function(_sonorvale_compile_xlib_users_alone target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE file)
    _sonorvale_sees_xlib("${file}" sees)
    if(sees)
      set_source_files_properties("${file}" TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Whether <file> includes an Xlib header itself or through a project header (followed from
# the source root, remembered per header for the whole configure run).
function(_sonorvale_sees_xlib file out)
  get_property(known GLOBAL PROPERTY "_sonorvale_xlib_${file}" SET)
  if(known)
    get_property(answer GLOBAL PROPERTY "_sonorvale_xlib_${file}")
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "_sonorvale_xlib_${file}" FALSE)
  set(answer FALSE)
  file(STRINGS "${file}" includes REGEX "^#include [<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include <X11/")
      set(answer TRUE)
      break()
    endif()
    if(NOT line MATCHES "^#include \"([^\"]+)\"")
      continue()
    endif()
    set(header "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
    if(EXISTS "${header}")
      _sonorvale_sees_xlib("${header}" nested)
      if(nested)
        set(answer TRUE)
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "_sonorvale_xlib_${file}" ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# sonorvale_add_library(<name> INCLUDE_ROOT <folder> [SOURCES ...] [PUBLIC_LIBS ...]
#                       [PRIVATE_LIBS ...])
# A static library of the product. Its sources may include headers of <folder> and of the
# libraries it links; folders below add their files with target_sources(<name> PRIVATE ...).
function(sonorvale_add_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  _sonorvale_include_root(${ARG_INCLUDE_ROOT} root)
  target_include_directories(${name} PUBLIC "${root}")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  sonorvale_target_defaults(${name})
  _sonorvale_unity_build(${name})
endfunction()

# sonorvale_add_program(<name> SOURCES ... LIBS ...)
# An executable of the product (the student program, the development teacher).
function(sonorvale_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  sonorvale_target_defaults(${name})
endfunction()

# Tests, fuzzers and benchmarks may include anything: product headers and other test helpers.
function(_sonorvale_test_code_defaults target)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  sonorvale_target_defaults(${target})
endfunction()

# sonorvale_add_test_library(<name> [OBJECT] SOURCES ... LIBS ...)
# Helpers shared by several test or benchmark programs (a scripted teacher, fixtures, a test
# main). LIBS are linked PUBLIC, so users get them too. OBJECT puts the objects themselves
# into every user, which a helper providing main() needs.
function(sonorvale_add_test_library name)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;LIBS" ${ARGN})
  if(NOT SONORVALE_BUILD_TESTS AND NOT SONORVALE_BUILD_BENCH)
    return()
  endif()
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  sonorvale_target_defaults(${name})
endfunction()

# sonorvale_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT <seconds>]
#                    [FIXTURES_REQUIRED <fixture>])
# A GoogleTest executable registered with CTest, one CTest entry per test case. Each entry is
# labelled with its suite, the first folder below tests/ (unit, integration, gui, e2e), so
# `ctest -L unit` runs one kind; LABELS adds more.
function(sonorvale_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;FIXTURES_REQUIRED" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT SONORVALE_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} sonorvale-test-support GTest::gmock GTest::gtest_main)
  _sonorvale_test_code_defaults(${name})
  _sonorvale_unity_build(${name})
  # The tests' own code is not worth optimising: the code under test keeps the build's level,
  # and optimising the cases GoogleTest's macros expand to took most of an optimised build.
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -Og)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY "${PROJECT_SOURCE_DIR}/tests"
             OUTPUT_VARIABLE folder)
  string(REGEX MATCH "^[^/]+" suite "${folder}")
  set(labels ${ARG_LABELS})
  if(suite AND NOT suite STREQUAL "..")
    list(PREPEND labels ${suite})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # The properties are set by a file CTest reads after the discovered tests: values that are
  # lists (several labels, several variables) do not survive gtest_discover_tests(PROPERTIES).
  set(environment "SONORVALE_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "SONORVALE_BINARY_DIR=${PROJECT_BINARY_DIR}")
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(CONFIGURE OUTPUT "${properties_file}" @ONLY CONTENT [==[
if(@name@_TESTS)
  set_tests_properties(${@name@_TESTS} PROPERTIES
    TIMEOUT @ARG_TIMEOUT@ LABELS [=[@labels@]=] ENVIRONMENT [=[@environment@]=]
    FIXTURES_REQUIRED [=[@ARG_FIXTURES_REQUIRED@]=])
endif()
]==])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()

# sonorvale_add_fuzz(<name> SOURCE <file> LIBS ... [MAX_LEN <bytes>])
# A libFuzzer target; CTest runs it for a short bounded time, labelled `fuzz`. Seed inputs in
# `seeds/<name>/` and a dictionary `dictionaries/<name>.dict` beside the source are used when
# present; MAX_LEN (default 65536) is the largest input libFuzzer makes. Each target is listed
# in `fuzz-targets.txt` in the build folder for scripts/fuzz.sh.
function(sonorvale_add_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;MAX_LEN" "LIBS" ${ARGN})
  if(NOT SONORVALE_FUZZ)
    return()
  endif()
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 65536)
  endif()
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  _sonorvale_test_code_defaults(${name})
  # The working corpus comes first: libFuzzer writes the inputs it finds into the first folder
  # only, so the seeds in the source tree stay as committed.
  set(corpus "${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus")
  file(MAKE_DIRECTORY "${corpus}")
  set(seeds "${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name}")
  set(dictionary "${CMAKE_CURRENT_SOURCE_DIR}/dictionaries/${name}.dict")
  set(arguments -max_total_time=${SONORVALE_FUZZ_SECONDS} -rss_limit_mb=2048 -max_len=${ARG_MAX_LEN})
  if(EXISTS "${dictionary}")
    list(APPEND arguments "-dict=${dictionary}")
  else()
    set(dictionary "-")
  endif()
  list(APPEND arguments "${corpus}")
  if(IS_DIRECTORY "${seeds}")
    list(APPEND arguments "${seeds}")
  else()
    set(seeds "-")
  endif()
  add_test(NAME ${name} COMMAND ${name} ${arguments})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  file(APPEND "${PROJECT_BINARY_DIR}/fuzz-targets.txt"
       "${name}\t${CMAKE_CURRENT_BINARY_DIR}/${name}\t${ARG_MAX_LEN}\t${seeds}\t${dictionary}\n")
endfunction()

# sonorvale_add_bench(<name> SOURCES ... LIBS ...)
# A Google Benchmark program (not run by CTest).
function(sonorvale_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT SONORVALE_BUILD_BENCH)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/tests/bench/bench_context.cpp")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE SONORVALE_BENCH_BUILD_TYPE="${CMAKE_BUILD_TYPE}")
  _sonorvale_test_code_defaults(${name})
endfunction()

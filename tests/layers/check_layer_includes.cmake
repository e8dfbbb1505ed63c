# Builds each case target of tests/layers in turn: "<target>=<allowed|forbidden>=<header>".
# A forbidden case passes only when its compile fails for not finding the header.
set(failures)
foreach(check IN LISTS CHECKS)
  string(REPLACE "=" ";" check "${check}")
  list(GET check 0 target)
  list(GET check 1 expected)
  list(GET check 2 header)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${target}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # GCC's and clang's words for a header not on the include path.
  string(REGEX MATCH "${header}(: No such file or directory|' file not found)" notFound
         "${output}")
  if(expected STREQUAL "allowed" AND NOT status EQUAL 0)
    list(APPEND failures "${target}: including ${header} should compile:\n${output}")
  elseif(expected STREQUAL "forbidden" AND status EQUAL 0)
    list(APPEND failures "${target}: including ${header} compiled, the layering allows it")
  elseif(expected STREQUAL "forbidden" AND NOT notFound)
    list(APPEND failures "${target}: failed, but not for not finding ${header}:\n${output}")
  else()
    message(STATUS "${target}: ${expected} as expected")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()

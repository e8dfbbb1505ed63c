# Builds with clang 16 against the system's GCC 12 standard library, for the sanitizer and
# fuzz configurations: clang compiles the sanitized build in about half GCC's time, and
# libFuzzer comes only with clang. GCC 12's <expected> is guarded by a C++20 concepts level
# that clang 16 implements but does not announce; the define lets clang use it.
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_CXX_FLAGS_INIT "-D__cpp_concepts=202002L -Wno-macro-redefined")

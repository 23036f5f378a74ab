# Warnings and sanitizers travel on INTERFACE targets that every project
# target links PRIVATE, so no global flags leak into third-party code.
add_library(pesalibra_warnings INTERFACE)
target_compile_options(pesalibra_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast>)
if(PESALIBRA_WARNINGS_AS_ERRORS)
  target_compile_options(pesalibra_warnings INTERFACE -Werror)
endif()
# GCC 12 at -O3 inlines deep enough into libstdc++ to report a null pointer
# dereference inside <streambuf> and an overlapping memcpy inside
# <char_traits> (std::string appends) that cannot happen. Only those two
# warnings, only in that compiler's optimised Release build; every other
# build keeps them, and -O2 builds (the sanitizer preset) still check them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(pesalibra_warnings INTERFACE $<$<CONFIG:Release>:-Wno-null-dereference -Wno-restrict>)
endif()

add_library(pesalibra_sanitizers INTERFACE)
if(PESALIBRA_SANITIZE)
  target_compile_options(pesalibra_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(pesalibra_sanitizers INTERFACE -fsanitize=address,undefined)
  # GCC's flow analysis under the sanitizers reports uninitialised reads inside
  # the standard library (std::function, std::regex) that are not there.
  target_compile_options(pesalibra_sanitizers INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()

add_library(pesalibra_options INTERFACE)
target_link_libraries(pesalibra_options INTERFACE pesalibra_warnings pesalibra_sanitizers)
target_include_directories(pesalibra_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# A fuzzing build instruments all of the project's code for coverage, not only
# the fuzz entry points, so libFuzzer sees inside the code under test.
if(PESALIBRA_BUILD_FUZZERS)
  target_compile_options(pesalibra_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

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
# Each layer library carries its own include root (src/CMakeLists.txt).

# A fuzzing build instruments all of the project's code for coverage, not only
# the fuzz entry points, so libFuzzer sees inside the code under test.
if(PESALIBRA_BUILD_FUZZERS)
  target_compile_options(pesalibra_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

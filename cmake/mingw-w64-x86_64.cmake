# Cross build for 64-bit Windows with Debian's mingw-w64 (apt-get install
# g++-mingw-w64-x86-64 wine wine64), linked statically so that the programs
# import only Windows' own DLLs, and every built program run under wine.
# The POSIX thread model of the compiler gives std::thread (the domain check
# runs on threads); its winpthreads library is linked in statically too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(PESALIBRA_WINE wine REQUIRED)
# Quiet, and in the console of the terminal it was started from, never in a
# window of its own (DISPLAY unset). WINEPREFIX is the caller's.
set(CMAKE_CROSSCOMPILING_EMULATOR env -u DISPLAY WINEDEBUG=-all ${PESALIBRA_WINE})

# Cross build for 64-bit ARM Linux with Debian's cross compiler, GoogleTest
# from the arm64 architecture (dpkg --add-architecture arm64; apt-get install
# g++-aarch64-linux-gnu libgtest-dev:arm64 libgmock-dev:arm64 libc6:arm64
# qemu-user), and
# every built program run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Libraries and packages of the target only; headers may be the shared ones in /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
find_program(PESALIBRA_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The programs load the cross C library of /usr/aarch64-linux-gnu, beside its
# own dynamic loader, even where libc6:arm64 is installed too (its iconv
# modules serve the tests' CP437 table): the host's /etc/ld.so.cache would
# otherwise give them that other build's libc.so.6, a mix that hangs in fork.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PESALIBRA_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)

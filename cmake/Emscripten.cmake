# Compile and link settings for any build of this project with Emscripten
# (Debian's emscripten 3.1.6), in one place for every target that runs under
# node or in a browser. Included by cmake/wasm.cmake, the toolchain of the
# wasm preset; a build of its own may include it after Emscripten's toolchain.
#
# - Exceptions on in compiling and linking: without them a thrown error (the
#   program's run-time errors are C++ exceptions) is an uncaught JavaScript
#   exception instead of reaching its handler.
# - One file: the loader of node 20 cannot fetch a separate .wasm by path,
#   so the module is embedded in the .js.
# - Memory may grow, and the runtime exits with main so an exit status reaches node.
# - The linker runs JavaScript tools that need node's modules from Debian's
#   /usr/share/nodejs, so compiler and linker run with NODE_PATH set.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1")
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

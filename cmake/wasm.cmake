# Toolchain of the wasm preset: Debian's Emscripten (apt-get install
# emscripten), this project's settings for it, and node as the emulator that
# runs the built tests.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Emscripten.cmake)

// Linked before every test program of the wasm build (--pre-js): under node a
// test sees the environment ctest gives it (PESALIBRA_REQUIRE_ALL,
// PESALIBRA_SOURCE_DIR, PESALIBRA_BINARY) instead of Emscripten's fixed one.
Module['preRun'] = (Module['preRun'] || []).concat([function () {
  if (typeof process === 'object' && process.env) Object.assign(ENV, process.env);
}]);

// Appended to the threaded module (--extern-post-js). The pthread workers of
// this emscripten (3.1) take the factory's answer for a promise and wait on
// it; made with synchronous compilation, the factory answers the module
// itself, and a worker would fail as it starts. Inside such a worker (its
// loader marks the module it hands over), the factory answers a settled
// thenable instead.
if (typeof Module === 'object' && Module && Module['ENVIRONMENT_IS_PTHREAD']) {
  CurvixPlayground = ((make) => (module) => {
    const made = make(module);
    return {then: (settle) => settle(made)};
  })(CurvixPlayground);
}

// The process's environment as the program's own, as the native program has it: emscripten's
// stand-in variables go, node's process.env comes in.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  for (var name of ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_']) ENV[name] = undefined;
  Object.assign(ENV, process.env);
});

// The process's environment as the program's own, as the native program has it: emscripten's
// stand-in variables go, node's process.env comes in.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  for (var name of ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_']) ENV[name] = undefined;
  Object.assign(ENV, process.env);
});
// Files as the native program has them.  A pipe, a terminal or a device opened by its name is
// written where it stands and cannot seek: only a regular file is written at the stream's own
// position.  The process's own descriptors by name (/dev/stdout, /dev/fd/N) are those
// descriptors, their output in order with what the program prints there.
Module['preRun'].push(function() {
  var nodeFs = require('fs');
  var own = /^\/(?:dev\/(stdout|stderr)|dev\/fd\/(\d+)|proc\/self\/fd\/(\d+))$/;
  var open = FS.open, close = FS.close, llseek = FS.llseek;
  FS.open = function(path, flags) {
    var named = typeof path == 'string' && own.exec(path);
    if (named) {
      var of = FS.streams[named[1] ? (named[1] == 'stdout' ? 1 : 2) : Number(named[2] || named[3])];
      if (!of) throw new FS.ErrnoError(8); // EBADF
      var copy = {fd: FS.nextfd(), nfd: of.nfd, position: 0, path: path, flags: flags,
                  node: of.node, seekable: false, shared: true};
      FS.streams[copy.fd] = copy;
      return copy;
    }
    var stream = open.apply(this, arguments);
    if (stream.nfd !== undefined && !stream.tty && !nodeFs.fstatSync(stream.nfd).isFile())
      stream.seekable = false;
    return stream;
  };
  FS.close = function(stream) {
    if (!stream.shared) return close.apply(this, arguments);
    FS.closeStream(stream.fd);
  };
  FS.llseek = function(stream, offset, whence) {
    if (stream.seekable === false && !stream.tty) throw new FS.ErrnoError(70); // ESPIPE
    return llseek.apply(this, arguments);
  };
});

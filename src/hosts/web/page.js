// The page around the show: the data files fetched into the show's working directory, the start
// on a first click or key, the show's clock, the canvas, the keys, fullscreen, the music.
'use strict';

const IntroPage = (() => {
  const canvas = document.getElementById('picture');
  const overlay = document.getElementById('overlay');
  const context2d = canvas.getContext('2d', { alpha: false });
  const dataFiles = ['LOGO.GFX', 'intro.pal', 'music.dat'];

  // The show's clock: milliseconds since the start, standing still while the tab is hidden.
  let started = false;
  let startMs = 0;
  let pausedMs = 0;
  let hiddenAt = null;
  const showClock = () =>
    started ? (hiddenAt ?? performance.now()) - startMs - pausedMs : 0;

  // The picture: the display's own pixels, scaled by the browser to the largest 4:3 box (the
  // hosts' own placement).
  let runtimeUp = false;
  function place() {
    if (!runtimeUp) return;
    const box = document.getElementById('screen');
    const dpr = window.devicePixelRatio || 1;
    const w = Math.floor(box.clientWidth * dpr), h = Math.floor(box.clientHeight * dpr);
    const width = Module._intro_picture_width(w, h), height = Module._intro_picture_height(w, h);
    canvas.style.width = `${width / dpr}px`;
    canvas.style.height = `${height / dpr}px`;
    // "#scaled": the hosts' sharp scaler fills the canvas at the box's own pixels instead.
    if (scaled) {
      canvas.style.imageRendering = 'auto';
      if (started) Module._intro_scale_to(width, height);
    }
  }
  const scaled = location.hash === '#scaled';
  window.addEventListener('resize', place);
  let firstFrameMs = null;
  // The picture's pixels at `pointer`; only the part at x, y of partWidth x partHeight changed.
  function putPicture(pointer, width, height, x, y, partWidth, partHeight) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, width * height * 4);
    context2d.putImageData(new ImageData(bytes, width, height), 0, 0, x, y, partWidth, partHeight);
    if (firstFrameMs === null) firstFrameMs = performance.now();
  }

  // The music: one pass rendered when the site was built, plus the seam where the next pass
  // begins, looped from the seam's end.
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  let audio = null;
  let music = null; // { buffer, loopStart, loopEnd } once decoded and known to fit music.dat
  let source = null;
  let musicStart = null; // the audio clock and the show's clock when the music started
  const status = (text) => { document.getElementById('status').textContent = text; };
  function musicPlaying(playing) {
    if (source) {
      source.stop();
      source.disconnect();
      source = null;
    }
    if (!playing || !music || !audio) return;
    source = audio.createBufferSource();
    source.buffer = music.buffer;
    source.loop = true;
    source.loopStart = music.loopStart;
    source.loopEnd = music.loopEnd;
    source.connect(audio.destination);
    source.start();
    musicStart = { audio: audio.currentTime, show: showClock() };
  }

  // The module's identity: FNV-1a, 64 bits, as the tool that rendered the music writes it.
  function fingerprint(bytes) {
    let hash = 0xcbf29ce484222325n;
    const mask = (1n << 64n) - 1n;
    for (const b of bytes) hash = ((hash ^ BigInt(b)) * 0x100000001b3n) & mask;
    return hash.toString(16).padStart(16, '0');
  }

  async function fetchBytes(name) {
    try {
      const response = await fetch(name, { cache: 'no-cache' });
      if (!response.ok) return null;
      return new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      return null;
    }
  }

  async function loadMusic(moduleBytes) {
    if (!AudioContextClass) return;
    try {
      audio = new AudioContextClass({ sampleRate: 48000 });
    } catch (error) {
      audio = new AudioContextClass();
    }
    const [infoBytes, encoded] = await Promise.all([fetchBytes('music.json'), fetchBytes('music.opus')]);
    if (!infoBytes || !encoded) {
      status('The music is missing from this site: the show plays in silence.');
      return;
    }
    const info = JSON.parse(new TextDecoder().decode(infoBytes));
    if (!moduleBytes || fingerprint(moduleBytes) !== info.module) {
      if (moduleBytes)
        status('music.dat is not the module the music was rendered from: the show plays in silence.');
      return;
    }
    try {
      const buffer = await audio.decodeAudioData(encoded.buffer);
      music = { buffer, loopStart: info.loopStart / info.rate, loopEnd: info.loopEnd / info.rate };
    } catch (error) {
      status('The music cannot be decoded here: the show plays in silence.');
    }
  }

  // The show's arguments, as the front door gives them: a first one the show never reads, then
  // the query string's parts, so that ?-s5 plays as `qx-intro -s5` does.
  function showArguments() {
    const query = location.search.replace(/^\?/, '');
    const given = query.split('&').filter((part) => part).map((part) => decodeURIComponent(part.replace(/\+/g, ' ')));
    return ['qx-intro', ...given];
  }

  function stdout(pointer, length) {
    const text = new TextDecoder().decode(Module.HEAPU8.subarray(pointer, pointer + length));
    document.getElementById('console').textContent += text;
  }

  let ended = false;
  let endMs = null;
  function showEnded(code, htmlPointer) {
    ended = true;
    endMs = showClock();
    const endScreen = document.getElementById('end-screen');
    endScreen.innerHTML = Module.UTF8ToString(htmlPointer);
    endScreen.hidden = false;
    document.body.dataset.exitCode = String(code);
  }

  // Keys: any key is a key press; Ctrl+C and Ctrl+Break ask for a break; F11 is fullscreen.
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.getElementById('screen').requestFullscreen?.().catch(() => {});
  }
  function onKey(event) {
    if (event.key === 'F11') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (!started) {
      event.preventDefault();
      start();
      return;
    }
    if (ended || event.repeat) return;
    if (['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'].includes(event.key)) return;
    event.preventDefault();
    lastKeyMs = showClock();
    const breakKey = event.ctrlKey && (event.code === 'KeyC' || event.key === 'Cancel' || event.code === 'Pause');
    if (breakKey) Module._intro_break();
    else Module._intro_key();
  }

  let lastKeyMs = null;
  let ready = false;
  function start() {
    if (started || !ready) return;
    started = true;
    overlay.hidden = true;
    if (audio) audio.resume();
    startMs = performance.now();
    hiddenAt = document.hidden ? startMs : null;
    const frame = () => {
      if (!ended) Module._intro_frame();
      if (!ended) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    Module.callMain(showArguments());
    if (scaled) place();
  }

  // A hidden tab: the show's clock and the music stand still together.
  document.addEventListener('visibilitychange', () => {
    if (!started || ended) return;
    if (document.hidden) {
      hiddenAt = performance.now();
      if (audio) audio.suspend();
    } else if (hiddenAt !== null) {
      pausedMs += performance.now() - hiddenAt;
      hiddenAt = null;
      if (audio) audio.resume();
    }
  });

  document.addEventListener('keydown', onKey);
  overlay.addEventListener('click', start);
  canvas.addEventListener('dblclick', toggleFullscreen);

  async function prepare() {
    runtimeUp = true;
    place();
    const files = await Promise.all(dataFiles.map(fetchBytes));
    files.forEach((bytes, i) => {
      // A file missing from the site, or refused by it, is simply not there for the show.
      if (bytes) Module.FS.writeFile(dataFiles[i], bytes);
    });
    await loadMusic(files[dataFiles.indexOf('music.dat')]);
    ready = true;
    overlay.textContent = 'click or press a key';
    document.body.dataset.ready = '1';
  }

  return {
    showClock,
    putPicture,
    music: musicPlaying,
    stdout,
    ended: showEnded,
    firstFrameMs: () => firstFrameMs,
    startMs: () => startMs,
    prepare,
    // For the page's tests and benchmark.
    lastKeyMs: () => lastKeyMs,
    endMs: () => endMs,
    musicState: () => ({
      decoded: music !== null,
      playing: source !== null,
      audio: audio?.state,
      // How far the music has played ahead of the show's clock since it started, in ms.
      lead: musicStart && (audio.currentTime - musicStart.audio) * 1000 - (showClock() - musicStart.show),
    }),
    musicBuffer: () => music,
  };
})();

var Module = {
  noInitialRun: true,
  print: (text) => { console.log(text); },
  printErr: (text) => { console.warn(text); },
  onRuntimeInitialized: () => { IntroPage.prepare(); },
};

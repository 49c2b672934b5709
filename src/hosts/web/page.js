// The page around the show: the program and its data files fetched (with progress, and naming
// any that fail), the start on a first click, key or tap, the show's clock, the canvas, the keys
// and taps, the controls, the end screen.  A module: the show's program (intro.js, a deferred
// script after it) reaches the page through `Module.page`.  The page tells what happens to it
// as events on the document (intro-start, intro-first-frame, intro-key, intro-end), each with
// the page's or the show's time as its detail.
import { dataFiles } from './data_files.js';

{
  document.getElementById('no-script-file').remove();
  const canvas = document.getElementById('picture');
  const overlay = document.getElementById('overlay');
  const endScreen = document.getElementById('end-screen');
  const button = (id) => document.getElementById(id);
  const context2d = canvas.getContext('2d', { alpha: false });
  const tell = (what, detail) => document.dispatchEvent(new CustomEvent(`intro-${what}`, { detail }));

  // The page's clock: milliseconds since the start, standing still while the tab is hidden.  The
  // show runs on it until its music plays, then on the music's (audio.js).
  let started = false;
  let ready = false; // the program and its data are loaded
  let wanted = false; // a click, key or tap came while loading
  let startMs = 0;
  let pausedMs = 0;
  let hiddenAt = null;
  const pageClock = () =>
    started ? (hiddenAt ?? performance.now()) - startMs - pausedMs : 0;
  const showClock = () => (started ? Module._intro_now() : 0);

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
      if (started) {
        Module._intro_scale_to(width, height);
        wake();
      }
    }
  }
  const scaled = location.hash === '#scaled';
  window.addEventListener('resize', place);
  let firstFrame = true;
  // The picture's pixels at `pointer`; only the part at x, y of partWidth x partHeight changed.
  function putPicture(pointer, width, height, x, y, partWidth, partHeight) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer, width * height * 4);
    context2d.putImageData(new ImageData(bytes, width, height), 0, 0, x, y, partWidth, partHeight);
    if (firstFrame) tell('first-frame', performance.now());
    firstFrame = false;
  }

  // The music: mixed by the show as it plays (audio.js, in intro.js), which also keeps it
  // standing still with the show while the tab is hidden.

  // The page's own messages, one line each, under the picture.
  const messages = new Map();
  function say(text, key = text) {
    if (text === null) messages.delete(key);
    else messages.set(key, text);
    document.getElementById('status').textContent = [...messages.values()].join('\n');
  }

  // The sound switch: the show's sound output is muted, not stopped, so that its clock goes on.
  let soundOn = true;
  function switchSound() {
    soundOn = !soundOn;
    globalThis.IntroAudio?.setMuted(!soundOn); // none when intro.js did not load
    button('sound').textContent = soundOn ? 'Sound: on' : 'Sound: off';
    button('sound').setAttribute('aria-pressed', String(soundOn));
  }

  // Loading: every file the page fetches, with its progress. A file that fails is named on the
  // page; so is one whose transfer stands still for a few seconds (until it moves again).
  const stallMs = 3000;
  const transfers = new Map(); // name -> { got, total, movedAt, done }
  function failed(name, why) {
    if (location.protocol === 'file:')
      say('This page was opened as a file, and the browser refuses it its own files: ' +
        'serve its folder over http (scripts/web.sh, or any static web server).', 'file');
    else say(`${name} did not load: ${why}.`, name);
  }
  async function fetchBytes(name, url = name) {
    const transfer = { got: 0, total: 0, movedAt: performance.now(), done: false };
    transfers.set(name, transfer);
    try {
      const response = await fetch(url, { cache: 'no-cache' });
      transfer.movedAt = performance.now();
      if (!response.ok) {
        failed(name, `the server answered ${response.status} ${response.statusText}`.trim());
        return null;
      }
      transfer.total = Number(response.headers.get('Content-Length')) || 0;
      const parts = [];
      for (const reader = response.body.getReader(); ;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        transfer.got += value.length;
        transfer.movedAt = performance.now();
        say(null, `${name} stalled`);
        showProgress();
      }
      const bytes = new Uint8Array(transfer.got);
      let at = 0;
      for (const part of parts) {
        bytes.set(part, at);
        at += part.length;
      }
      return bytes;
    } catch (error) {
      failed(name, error.message || String(error));
      return null;
    } finally {
      transfer.done = true;
      say(null, `${name} stalled`);
      showProgress();
    }
  }
  const watchTransfers = setInterval(() => {
    const now = performance.now();
    for (const [name, transfer] of transfers)
      if (!transfer.done && now - transfer.movedAt >= stallMs)
        say(`${name} is not arriving: its transfer has stood still for ` +
          `${Math.round((now - transfer.movedAt) / 1000)} s.`, `${name} stalled`);
  }, 500);

  // A touch screen as the main pointer (not a laptop's besides its keyboard and mouse).
  const touchScreen = window.matchMedia?.('(pointer: coarse)').matches ?? false;
  function showProgress() {
    if (ready) return;
    let got = 0, total = 0;
    for (const transfer of transfers.values()) {
      got += transfer.got;
      total += Math.max(transfer.total, transfer.got);
    }
    const part = total > 0 ? ` ${Math.floor((100 * got) / total)} %` : '';
    overlay.textContent = `Loading…${part}` + (wanted ? ' (the show starts when it is loaded)' : '');
  }

  // The program and the show's data files, fetched at once; the program from its name in the
  // page (which changes with each build).
  const programUrl = document.querySelector('script[data-wasm]')?.dataset.wasm ?? 'intro.wasm';
  const program = fetchBytes('intro.wasm', programUrl);
  const data = Promise.all(dataFiles.map((name) => fetchBytes(name)));
  // The program's script, or page.css, missing or broken.
  window.addEventListener('error', (event) => {
    const element = event.target;
    if (element instanceof HTMLScriptElement)
      failed(element.src.replace(/^.*\/|\?.*$/g, ''), 'it is missing or refused');
    else if (event.error instanceof SyntaxError && /\/intro\.js(\?|$)/.test(event.filename))
      say(`intro.js is damaged: ${event.message}`, 'intro.js');
  }, true);
  if (getComputedStyle(document.documentElement).getPropertyValue('--page-css').trim() !== '1')
    failed('page.css', 'it is missing or refused');
  function instantiate(imports, receive) {
    program.then(async (bytes) => {
      if (!bytes) return;
      try {
        const { instance, module } = await WebAssembly.instantiate(bytes, imports);
        receive(instance, module);
      } catch (error) {
        say(`intro.wasm is damaged: ${error.message}`, 'intro.wasm');
      }
    });
    return {};
  }

  // The show's arguments: only the address's own parameter for them, `args` (?args=-s5+-m22050,
  // spaces or + between them); every other parameter, such as the ones link-sharing sites add,
  // is left alone. An address that is not validly encoded runs the show without arguments.
  function showArguments() {
    const given = [];
    try {
      for (const part of location.search.replace(/^\?/, '').split('&')) {
        const [name, value = ''] = part.split('=', 2).map((s) => decodeURIComponent(s.replace(/\+/g, ' ')));
        if (name === 'args') given.push(...value.split(' ').filter((arg) => arg));
      }
    } catch (error) {
      say("The address's parameters are not validly encoded: the show runs without arguments.", 'address');
      return ['qx-intro'];
    }
    return ['qx-intro', ...given];
  }

  function stdout(pointer, length) {
    const text = new TextDecoder().decode(Module.HEAPU8.subarray(pointer, pointer + length));
    document.getElementById('console').textContent += text;
  }

  // The end: the end screen as text in the picture's place, sized to fit its box, with a way
  // back to the picture and a way to play again.
  let ended = false;
  function fitEndScreen() {
    if (endScreen.hidden) return;
    const box = document.getElementById('screen');
    endScreen.style.fontSize = '16px';
    if (!endScreen.offsetWidth || !box.clientWidth) return;
    const scale = Math.min(box.clientWidth / endScreen.offsetWidth,
      box.clientHeight / endScreen.offsetHeight);
    endScreen.style.fontSize = `${Math.floor(16 * scale * 100) / 100}px`;
  }
  function showText(text) {
    endScreen.hidden = !text;
    canvas.hidden = text;
    button('view').textContent = text ? 'Show the picture' : 'Show the text';
    fitEndScreen();
  }
  function showEnded(code, htmlPointer) {
    ended = true;
    tell('end', showClock());
    endScreen.innerHTML = Module.UTF8ToString(htmlPointer);
    showText(true);
    button('view').hidden = false;
    button('again').hidden = false;
    document.body.dataset.exitCode = String(code);
  }
  window.addEventListener('resize', fitEndScreen);

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen?.().catch(() => {});
  }

  // Keys: any key is a key press; Ctrl+C and Ctrl+Break ask for a break; F11 is fullscreen. The
  // browser keeps its own shortcuts (F5, Ctrl+R, Ctrl+L, Ctrl+plus, Alt+Left...) and Tab, and
  // a focused button its Enter and Space.
  const modifiers = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'Tab'];
  const isBreak = (event) =>
    event.ctrlKey && (event.code === 'KeyC' || event.key === 'Cancel' || event.code === 'Pause');
  function browserKey(event) {
    if (modifiers.includes(event.key)) return true;
    if ((event.ctrlKey || event.metaKey || event.altKey) && !isBreak(event)) return true;
    if (/^F([1-9]|1[0-2])$/.test(event.key) && event.key !== 'F11') return true;
    return event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ');
  }
  function onKey(event) {
    if (browserKey(event)) return;
    event.preventDefault();
    if (event.key === 'F11') toggleFullscreen();
    else if (!started) wantStart();
    else if (!ended && !event.repeat) showKey(isBreak(event));
  }
  function showKey(breakOff) {
    tell('key', showClock());
    if (breakOff) Module._intro_break();
    else Module._intro_key();
  }

  // Taps on a touch screen: a tap is a key press; a long press (a finger held still on the
  // picture for a second) asks for a break.
  const longPressMs = 1000;
  let press = null; // { id, timer }
  function onPressDown(event) {
    if (event.pointerType === 'mouse' || !started || ended || press) return;
    const timer = setTimeout(() => {
      press = null;
      showKey(true);
    }, longPressMs);
    press = { id: event.pointerId, timer };
  }
  function onPressUp(event) {
    if (!press || press.id !== event.pointerId) return;
    clearTimeout(press.timer);
    press = null;
    if (event.type === 'pointerup' && !ended) showKey(false);
  }

  function wantStart() {
    wanted = true;
    if (ready) start();
    else showProgress();
  }
  function start() {
    if (started || !ready) return;
    started = true;
    overlay.hidden = true;
    startMs = performance.now();
    hiddenAt = document.hidden ? startMs : null;
    tell('start', startMs);
    askFrame();
    Module.callMain(showArguments());
    if (scaled) place();
  }
  // The canvas follows the display at the animation frames, while anything can change: the
  // show says at each for how long nothing can, and the page asks again only then.
  let frameAsked = false;
  let wakeTimer = null;
  function frame() {
    frameAsked = false;
    if (ended) return;
    const idleMs = Module._intro_frame();
    if (ended) return;
    if (idleMs <= 0) askFrame();
    else wakeTimer = setTimeout(() => {
      wakeTimer = null;
      askFrame();
    }, idleMs);
  }
  function askFrame() {
    if (frameAsked || ended) return;
    frameAsked = true;
    requestAnimationFrame(frame);
  }
  function wake() {
    clearTimeout(wakeTimer);
    wakeTimer = null;
    askFrame();
  }

  // What the sound output has to say about itself (audio.js), one line.
  const soundProblem = (text) => say(text, 'sound');

  // A hidden tab: the page's clock stands still (the music's stops with its context: audio.js).
  document.addEventListener('visibilitychange', () => {
    if (!started || ended) return;
    if (document.hidden) {
      hiddenAt = performance.now();
    } else if (hiddenAt !== null) {
      pausedMs += performance.now() - hiddenAt;
      hiddenAt = null;
      wake();
    }
  });

  document.addEventListener('keydown', onKey);
  overlay.addEventListener('click', () => wantStart());
  const screen = document.getElementById('screen');
  screen.addEventListener('pointerdown', onPressDown);
  screen.addEventListener('pointerup', onPressUp);
  screen.addEventListener('pointercancel', onPressUp);
  screen.addEventListener('contextmenu', (event) => {
    if (started && !ended) event.preventDefault();
  });
  canvas.addEventListener('dblclick', toggleFullscreen);
  const blurAfter = (action) => (event) => {
    action();
    event.currentTarget.blur();
  };
  button('fullscreen').addEventListener('click', blurAfter(toggleFullscreen));
  button('sound').addEventListener('click', blurAfter(switchSound));
  button('view').addEventListener('click', blurAfter(() => showText(canvas.hidden === false)));
  // Playing again is the page loaded afresh, starting as soon as it is ready (a browser that
  // keeps no storage for the page asks for a click again).
  function playAgainAsked() {
    try {
      const asked = sessionStorage.getItem('intro-again') !== null;
      sessionStorage.removeItem('intro-again');
      return asked;
    } catch (error) {
      return false;
    }
  }
  button('again').addEventListener('click', () => {
    try {
      sessionStorage.setItem('intro-again', '1');
    } catch (error) {
      // no storage for the page: it waits for a click again
    }
    location.reload();
  });
  overlay.textContent = touchScreen ? 'Loading… (tap to start)' : 'Loading…';
  if (playAgainAsked()) wantStart();

  async function prepare() {
    runtimeUp = true;
    place();
    const files = await data;
    files.forEach((bytes, i) => {
      // A file missing from the site, or refused by it, is not there for the show (which says so).
      if (bytes) Module.FS.writeFile(dataFiles[i], bytes);
    });
    clearInterval(watchTransfers);
    ready = true;
    overlay.textContent = touchScreen ? 'tap to start' : 'click or press a key';
    document.body.dataset.ready = '1';
    if (wanted) start();
  }

  // The program's own script, after this one: the show on the page host.
  globalThis.Module = {
    noInitialRun: true,
    print: (text) => { console.log(text); },
    printErr: (text) => { console.warn(text); },
    instantiateWasm: instantiate,
    onRuntimeInitialized: prepare,
    // What the show's host calls on the page.
    page: { pageClock, putPicture, stdout, ended: showEnded, soundProblem },
  };
}

// The page host's sound output (built into intro.js): the show's own mixer, called as the
// music plays, feeding the browser's audio thread (audio-worklet.js), and the clock that the
// show runs on once the music runs: how much of the mixed stream has been heard.
//
// The context runs at the show's mixing rate where the browser can (it resamples to the
// device itself), else at its own rate with the stream resampled in the player.  The frames
// are mixed a little ahead of what is heard, always in the order and sizes the show's mixer
// gives them, so that the stream is the one intro-capture --wav writes.  No shared memory: the
// frames are posted to the player, and the player posts back how far it has played.
'use strict';

var IntroAudio = (() => {
  const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
  const leadSeconds = 0.1; // mixed ahead of what the player has used up
  const stallMs = 3000; // no sound for this long while shown: the show goes on without it
  const usualRate = 44100; // the show's mixing rate unless told otherwise
  let out = null;
  let warm = null; // a context opened on the page's first gesture, for the output to take

  // A context at `rate` (or the browser's own rate where it has no other), running unless the
  // page is hidden, with the player's module being added where there is AudioWorklet.
  function newContext(rate) {
    let context;
    try {
      context = new AudioContextClass({sampleRate: rate, latencyHint: 'interactive'});
    } catch (error) {
      context = new AudioContextClass({latencyHint: 'interactive'});
    }
    if (!(globalThis.document && document.hidden)) context.resume().catch(() => {});
    const worklet = context.audioWorklet && globalThis.AudioWorkletNode ?
        context.audioWorklet.addModule('audio-worklet.js') : null;
    if (worklet) worklet.catch(() => {});
    return {context, rate, worklet};
  }

  // The context's clock at the moment the device is putting out now (seconds): the output
  // timestamp carried forward to now, but never later than the context's clock less the output's
  // latency (Firefox stamps its timestamp with the time it was taken, not the time it is heard).
  function heardContextTime(context) {
    const latest = context.currentTime - (context.outputLatency || context.baseLatency || 0);
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    if (!stamp || !(stamp.performanceTime > 0)) return latest;
    if (context.state !== 'running') return Math.min(stamp.contextTime, latest);
    return Math.min(stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000, latest);
  }

  function say(text) {
    if (Module.page && Module.page.soundProblem) Module.page.soundProblem(text);
    else if (globalThis.document && document.getElementById('status'))
      document.getElementById('status').textContent = text;
  }

  class Output {
    constructor(rate, channels, bits) {
      this.rate = rate;
      this.channels = channels;
      this.bits = bits;
      this.frameBytes = channels * bits / 8;
      this.mixed = 0; // stream frames mixed and posted
      this.report = null; // the player's last {played, at}
      this.heard = 0;
      this.worklet = false; // the player on the audio thread, not a ScriptProcessor
      this.failed = false;
      this.shownSince = performance.now(); // the stall check counts only time the page is shown
      // Starting a context takes a while: the one opened on the first gesture, when it fits.
      const opened = warm && warm.rate === rate ? warm : newContext(rate);
      if (warm && warm !== opened) warm.context.close().catch(() => {});
      warm = null;
      this.context = opened.context;
      this.gain = this.context.createGain();
      this.gain.gain.value = IntroAudio.muted ? 0 : 1;
      this.gain.connect(this.context.destination);
      this.connect(opened.worklet)
          .catch((error) => this.fail(`The sound cannot play here (${error.message}).`));
      this.watch = setInterval(() => this.check(), 250);
    }

    async connect(worklet) {
      const context = this.context;
      if (worklet) {
        await worklet.catch(() => { throw new Error('audio-worklet.js did not load'); });
        if (this.closed) return;
        this.node = new AudioWorkletNode(context, 'intro-sound-player', {
          numberOfInputs: 0, outputChannelCount: [2], processorOptions: {rate: this.rate},
        });
        this.node.port.onmessage = (event) => this.heardUpTo(event.data);
        this.worklet = true;
        this.post = (message, transfer) => this.node.port.postMessage(message, transfer);
      } else {
        await this.scriptProcessor();
      }
      this.node.connect(this.gain);
      this.pump();
    }

    // Where there is no AudioWorklet: the same player, on the page's own thread.
    async scriptProcessor() {
      if (!globalThis.IntroSoundStream) {
        await new Promise((resolve, reject) => {
          const script = document.createElement('script');
          script.src = 'audio-worklet.js';
          script.onload = resolve;
          script.onerror = () => reject(new Error('audio-worklet.js did not load'));
          document.head.append(script);
        });
      }
      if (this.closed) return;
      const stream = new IntroSoundStream(this.rate, this.context.sampleRate);
      this.node = this.context.createScriptProcessor(2048, 0, 2);
      this.lead = Math.max(leadSeconds, 3 * 2048 / this.context.sampleRate);
      this.post = (message) => stream.take(message);
      this.node.onaudioprocess = (event) => {
        this.pump();
        const left = event.outputBuffer.getChannelData(0);
        const filled = stream.fill(left, event.outputBuffer.getChannelData(1));
        this.heardUpTo({played: stream.played, at: event.playbackTime + filled / this.context.sampleRate});
      };
    }

    heardUpTo(report) {
      this.report = report;
      this.pump();
    }

    // Mixes up to the lead ahead of what the player has used up, in chunks of at least a
    // fifth of it (fewer, larger messages cost less).
    pump() {
      if (this.failed || this.closed || !this.post) return;
      const played = this.report ? this.report.played : 0;
      const wanted = Math.ceil(played + (this.lead || leadSeconds) * this.rate) - this.mixed;
      if (wanted < (this.lead || leadSeconds) * this.rate / 5) return;
      const pointer = Module._intro_mix(wanted);
      if (!pointer) return;
      const frames = Module.HEAPU8.slice(pointer, pointer + wanted * this.frameBytes).buffer;
      this.mixed += wanted;
      this.post({frames, bits: this.bits, channels: this.channels}, [frames]);
    }

    // Frames of the stream heard so far; -1 when the sound failed and the show goes on
    // without it.
    heardFrames() {
      if (this.failed) return -1;
      if (!this.report) return this.heard;
      const {played, at} = this.report;
      const frames = played - (at - heardContextTime(this.context)) * this.rate;
      this.heard = Math.max(this.heard, Math.min(frames, this.mixed));
      return this.heard;
    }

    // A stall is judged by what is heard, which the show's clock follows, not by what the
    // player has used up: a context whose output does not move (its timestamp standing still)
    // would otherwise hold the show while the player goes on.
    check() {
      const shown = !(globalThis.document && document.hidden);
      const heard = this.closed || this.failed ? 0 : this.heardFrames();
      if (!shown || this.closed || this.failed || heard !== this.lastHeard) {
        this.shownSince = performance.now();
        this.lastHeard = heard;
        return;
      }
      if (performance.now() - this.shownSince > stallMs)
        this.fail(this.context.state === 'running' ?
            'The sound output does not play: the show goes on in silence.' :
            'No sound output is there: the show goes on in silence.');
    }

    fail(text) {
      if (this.failed || this.closed) return;
      this.failed = true;
      say(text);
      this.shut();
    }

    visible(shown) {
      if (this.closed) return;
      if (shown) this.context.resume().catch(() => {});
      else this.context.suspend().catch(() => {});
    }

    shut() {
      clearInterval(this.watch);
      if (this.node) this.node.disconnect();
      this.context.close().catch(() => {});
    }

    close() {
      if (this.closed) return;
      this.closed = true;
      this.shut();
    }
  }

  if (globalThis.document) {
    document.addEventListener('visibilitychange', () => {
      if (out) out.visible(!document.hidden);
    });
    // The first gesture may start sound: a context then, ready when the show opens its output.
    const warmUp = () => {
      for (const type of ['pointerdown', 'keydown']) document.removeEventListener(type, warmUp, true);
      if (!warm && !out && AudioContextClass) {
        try {
          warm = newContext(usualRate);
        } catch (error) {
          warm = null;
        }
      }
    };
    for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, warmUp, true);
  }

  return {
    muted: false,
    // The output for the show's stream; false where the browser has no Web Audio.
    open(rate, channels, bits) {
      if (out) out.close();
      out = null;
      if (!AudioContextClass) return false;
      try {
        out = new Output(rate, channels, bits);
      } catch (error) {
        say(`The sound cannot play here (${error.message}).`);
        return false;
      }
      return true;
    },
    heardFrames: () => (out ? out.heardFrames() : -1),
    close() {
      if (out) out.close();
      out = null;
    },
    setMuted(muted) {
      IntroAudio.muted = muted;
      if (out) out.gain.gain.value = muted ? 0 : 1;
    },
    // For the tests and the benchmark.
    state: () => out && {
      context: out.context.state,
      rate: out.rate,
      contextRate: out.context.sampleRate,
      worklet: out.worklet,
      mixed: out.mixed,
      played: out.report ? out.report.played : 0,
      heard: out.heard,
      failed: out.failed,
    },
  };
})();

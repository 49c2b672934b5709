// The show's sound on the browser's audio thread: plays the frames the show mixes (audio.js
// posts them, as they are mixed, in the show's own format) and says how far it has played.
// Loaded as a classic script where the page has no AudioWorklet, for its ScriptProcessor.
//
// Messages in:  {frames: ArrayBuffer, bits: 8 | 16, channels: 1 | 2}
// Messages out: {played, at}: `played` frames of the stream are used up when the context's
//               clock reads `at` (seconds); the next frame is heard from then on, unless the
//               stream runs dry first.
// The stream's rate is given at construction (processorOptions.rate); when it is not the
// context's, the frames are resampled linearly.
'use strict';

// The stream itself; also what a page without AudioWorklet plays from a ScriptProcessor.
class IntroSoundStream {
  constructor(rate, outputRate) {
    this.step = rate / outputRate; // stream frames per output frame
    this.chunks = []; // {left, right} Float32Arrays, oldest first
    this.position = 0; // in the first chunk, in stream frames (fractional when resampling)
    this.played = 0; // stream frames used up
  }

  take({frames, bits, channels}) {
    const samples = bits === 16 ? new Int16Array(frames) : new Uint8Array(frames);
    const count = samples.length / channels;
    const left = new Float32Array(count), right = new Float32Array(count);
    const scale = bits === 16 ? 1 / 32768 : 1 / 128, zero = bits === 16 ? 0 : 128;
    for (let i = 0; i < count; ++i) {
      left[i] = (samples[i * channels] - zero) * scale;
      right[i] = (samples[i * channels + channels - 1] - zero) * scale;
    }
    if (count > 0) this.chunks.push({left, right});
  }

  // The stream's frame at `offset` frames past the current position, or null past its end.
  sampleAt(offset, out) {
    let index = 0, at = this.position + offset;
    while (index < this.chunks.length && at >= this.chunks[index].left.length) {
      at -= this.chunks[index].left.length;
      ++index;
    }
    if (index >= this.chunks.length) return false;
    const chunk = this.chunks[index], whole = Math.floor(at), part = at - whole;
    let next = chunk, nextAt = whole + 1;
    if (nextAt >= chunk.left.length) {
      next = this.chunks[index + 1] || chunk;
      nextAt = next === chunk ? whole : 0;
    }
    out[0] = chunk.left[whole] + (next.left[nextAt] - chunk.left[whole]) * part;
    out[1] = chunk.right[whole] + (next.right[nextAt] - chunk.right[whole]) * part;
    return true;
  }

  advance(frames) {
    this.position += frames;
    this.played += frames;
    while (this.chunks.length && this.position >= this.chunks[0].left.length) {
      this.position -= this.chunks[0].left.length;
      this.chunks.shift();
    }
  }

  // Fills `left` and `right` from the stream, silence where it runs dry; returns the frames
  // that came from the stream.
  fill(left, right) {
    const sample = [0, 0];
    let filled = 0;
    if (this.step === 1) {
      while (filled < left.length && this.chunks.length) {
        const chunk = this.chunks[0];
        const n = Math.min(left.length - filled, chunk.left.length - this.position);
        left.set(chunk.left.subarray(this.position, this.position + n), filled);
        right.set(chunk.right.subarray(this.position, this.position + n), filled);
        filled += n;
        this.advance(n);
      }
    } else {
      while (filled < left.length && this.sampleAt(0, sample)) {
        left[filled] = sample[0];
        right[filled] = sample[1];
        ++filled;
        this.advance(this.step);
      }
    }
    left.fill(0, filled);
    right.fill(0, filled);
    return filled;
  }
}

if (typeof registerProcessor === 'function') {
  class IntroSoundPlayer extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.stream = new IntroSoundStream(options.processorOptions.rate, sampleRate);
      this.quanta = 0;
      this.port.onmessage = (event) => this.stream.take(event.data);
    }

    process(inputs, outputs) {
      const output = outputs[0];
      const filled = this.stream.fill(output[0], output[1] || output[0]);
      // Every 16 quanta (about 45 ms) is plenty for the clock, which carries the last report
      // forward; at once when the stream ran dry.
      if (++this.quanta % 16 === 0 || filled < output[0].length)
        this.port.postMessage({played: this.stream.played, at: currentTime + filled / sampleRate});
      return true;
    }
  }
  registerProcessor('intro-sound-player', IntroSoundPlayer);
} else {
  globalThis.IntroSoundStream = IntroSoundStream;
}

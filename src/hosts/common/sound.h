// The sound of the real-time hosts: the show's audio callback driven by an SDL audio device.
// Used on the main thread only; the callback runs on SDL's audio thread.
#pragma once

#include "platform/host.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

class Sound {
public:
  Sound() = default;
  ~Sound() { Shut(); }
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Opens the device for `params` and starts calling `callback` (null: the silent device,
  // nothing opened).  On failure says why in `failure` when the user should hear of it.
  bool Open(AudioParams& params, AudioCallback callback, void* user, std::string& failure);
  // The callbacks stopped (the sound with them), the device left open: closing it would wait
  // for it to drain.
  void Stop();
  // The device closed; the audio subsystem stays up (its shutdown can take 100 ms).
  void Close();
  // The device closed and the audio subsystem shut down.
  void Shut();

  // The callbacks made, and those that came too late (the output ran dry before them).
  uint64_t Callbacks() const { return CallbackCount.load(); }
  uint64_t Underruns() const { return UnderrunCount.load(); }

private:
  static void SDLCALL Thunk(void* self, Uint8* stream, int length);

  bool Up = false;
  SDL_AudioDeviceID Device = 0;
  // Changed only while no callback runs (the device paused or closed).
  AudioCallback Callback = nullptr;
  void* CallbackUser = nullptr;
  std::atomic<uint64_t> CallbackCount{0};
  std::atomic<uint64_t> UnderrunCount{0};
  std::atomic<int64_t> LastCall{0}; // steady clock
  std::atomic<int64_t> BufferNs{0}; // the sound one callback makes
};

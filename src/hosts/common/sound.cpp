#include "hosts/common/sound.h"

#include "hosts/common/quiet_output.h"

#include <algorithm>
#include <chrono>

namespace {

SDL_AudioFormat SdlFormat(AudioFormat format) {
  switch (format) {
  case AudioFormat::U8:
    return AUDIO_U8;
  case AudioFormat::S16:
    return AUDIO_S16SYS;
  }
  return AUDIO_S16SYS;
}

// About 20 ms of sound per callback, in a power of two of sample frames.
Uint16 BufferFrames(int rate) {
  Uint16 frames = 256;
  while (frames < 8192 && frames < rate / 50) frames = static_cast<Uint16>(frames * 2);
  return frames;
}

int64_t SteadyNs() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

bool Sound::Open(AudioParams& params, AudioCallback callback, void* user, std::string& failure) {
  Close();
  if (!callback) return true; // the silent device: nothing to open
  if (params.Rate <= 0 || (params.Channels != 1 && params.Channels != 2)) return false;
  QuietStderr quiet;
  if (!Up) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      failure = std::string("no sound: there is no audio output: ") + SDL_GetError();
      return false;
    }
    Up = true;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = params.Rate;
  wanted.format = SdlFormat(params.Format);
  wanted.channels = static_cast<Uint8>(params.Channels);
  wanted.samples = BufferFrames(params.Rate);
  wanted.callback = Thunk;
  wanted.userdata = this;
  Callback = callback;
  CallbackUser = user;
  SDL_AudioSpec obtained{};
  // No change allowed: SDL converts to whatever the device takes.
  Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (!Device) {
    failure = std::string("no sound: the audio output does not open: ") + SDL_GetError();
    // The subsystem stays up: shutting it down now waits for its device-watching thread.
    Callback = nullptr;
    CallbackUser = nullptr;
    return false;
  }
  BufferNs.store(int64_t{obtained.samples} * 1'000'000'000 / std::max(obtained.freq, 1));
  LastCall.store(0);
  SDL_PauseAudioDevice(Device, 0);
  return true;
}

void Sound::Stop() {
  if (!Device || !Callback) return;
  // Pausing takes the device's lock: once it returns, no callback runs and none is made.
  SDL_PauseAudioDevice(Device, 1);
  Callback = nullptr;
  CallbackUser = nullptr;
}

void Sound::Close() {
  if (!Device) return;
  QuietStderr quiet;
  SDL_CloseAudioDevice(Device);
  Device = 0;
  Callback = nullptr;
  CallbackUser = nullptr;
}

void Sound::Shut() {
  Close();
  if (Up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  Up = false;
}

void SDLCALL Sound::Thunk(void* self, Uint8* stream, int length) {
  auto* sound = static_cast<Sound*>(self);
  // A callback that comes later than the sound it follows lasts has let the output run dry.
  int64_t now = SteadyNs();
  int64_t previous = sound->LastCall.exchange(now, std::memory_order_relaxed);
  if (previous != 0 && now - previous > sound->BufferNs.load(std::memory_order_relaxed) * 3 / 2)
    sound->UnderrunCount.fetch_add(1, std::memory_order_relaxed);
  sound->CallbackCount.fetch_add(1, std::memory_order_relaxed);
  sound->Callback(sound->CallbackUser, stream, length);
}

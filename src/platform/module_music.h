// The module's music where the build mixes none: the web build.
//
// There, the module player that the sound system calls (src/music/web) loads nothing into a
// mixer; it keeps the module as the sound system hands it over and tells the host when the
// show starts and stops playing it.  A host that has the music rendered ahead of time plays it
// from exactly those moments, on its own clock.  The sound system is the same in every build:
// it still reads, identifies and reports on the module file with its own code.
//
// Only the web build calls the listener, on the show's thread, from inside the sound system's
// calls (SoundPlayModule, SoundStopModule, SoundClose).  The silent device still plays the
// module; its host was handed a null callback by AudioOpen and so plays nothing.
#pragma once

#include "platform/host.h"

#include <cstddef>
#include <cstdint>

class ModuleMusicListener {
public:
  virtual ~ModuleMusicListener() = default;
  // The module starts playing from order position 0 now (the host's NowMs()), mixed at
  // `output` had it been mixed.  `module` is the file as the sound system loads it (a MOD with
  // its tag and restart byte set the way the player takes them) and stays valid until
  // ModuleStopped.
  virtual void ModuleStarted(const uint8_t* module, size_t size, const AudioParams& output) = 0;
  // The module stops playing now.
  virtual void ModuleStopped() = 0;
};

// Set by a host that plays the module's music; null when no one listens.
extern ModuleMusicListener* TheModuleMusic;

// Shared fixtures for the tests: running the show's programs as processes, temporary working
// directories with the data files, reading state dumps, and an in-process virtual-clock host.
#pragma once

#include "hosts/capture/capture_host.h"
#include "hosts/common/state_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

std::string SourcePath(const std::string& relative); // path inside the source tree
std::string BinaryPath(const std::string& name);
// Whether the tests of the whole show in real time (a minute or more each) are to run:
// INTRO_WHOLE_SHOW_TESTS set and not 0.
bool WholeShowWanted(); // a built program, e.g. "intro-capture"

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadText(const std::string& path);
// The names in a directory, without . and .. (none when it cannot be read).
std::vector<std::string> DirectoryEntries(const std::string& dir);

struct ProcessResult {
  int ExitCode = -1; // exit status, or 128 + signal number when killed by a signal
  std::string Stdout;
  std::string Stderr;
  bool TimedOut = false;
};

// Runs `argv` in `cwd` with the environment changed by `env` (a value of nullopt unsets the
// variable), stdin from /dev/null, and kills it after `timeoutMs` (times TimeScale(), see
// time_scale.h).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::map<std::string, std::optional<std::string>>& env = {},
                         int timeoutMs = 20000);

// A fresh temporary directory, removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return Dir; }
  std::string operator/(const std::string& name) const { return Dir + "/" + name; }
  // Copies the committed data files (data/*) into the directory.
  void CopyData() const;

private:
  std::string Dir;
};

// A state dump (.vga) as written by intro-capture, its bytes as read (of any size: every
// accessor checks its offset).
struct VgaDump {
  std::vector<uint8_t> Bytes;
  static VgaDump Load(const std::string& path);
  bool Graphics() const { return Bytes.at(StateDump::ModeAt) == GraphicsMode; }
  uint8_t Frame(uint32_t offset) const { return Bytes.at(StateDump::FrameAt + offset); }
  uint8_t Pixel(int x, int y) const { return Frame(static_cast<uint32_t>(y * ScreenWidth + x)); }
  uint8_t Palette(int entry, int component) const {
    return Bytes.at(StateDump::PaletteAt + entry * 3 + component);
  }
  uint8_t Character(int column, int row) const {
    return Bytes.at(StateDump::TextAt + (row * TextColumns + column) * 2);
  }
  uint8_t Attribute(int column, int row) const {
    return Bytes.at(StateDump::TextAt + (row * TextColumns + column) * 2 + 1);
  }
  uint8_t CursorColumn() const { return Bytes.at(StateDump::CursorColumnAt); }
  uint8_t CursorRow() const { return Bytes.at(StateDump::CursorRowAt); }
};

// Runs intro-capture in `cwd` with `options` (its own options; show arguments after "--").
ProcessResult RunCapture(const std::string& cwd, const std::vector<std::string>& options,
                         const std::map<std::string, std::optional<std::string>>& env = {});

// One line of a --trace file.
struct TraceLine {
  uint64_t Ms;
  std::string Op;
  std::string Args;
};
std::vector<TraceLine> ReadTrace(const std::string& path);

// In-process fixture: the display powered on, a virtual-clock host installed (no output
// files), the services started.  Code that ends the program throws ShowStopped.
class ShowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  CaptureHost& Host() { return *HostPtr; }
  // Replaces the host with one made from `options` (keys, breaks, ...).
  void UseHost(CaptureOptions options);
  // Runs `body`; returns the exit code it ended the program with, or -1 when it returned.
  template <typename F> int EndCode(F body) {
    try {
      body();
    } catch (const ShowStopped& end) {
      return end.Code;
    }
    return -1;
  }
  std::unique_ptr<CaptureHost> HostPtr;
};

// The one way from the display's contents to a picture on an output, for every host: a copy of
// what the display shows taken at a show time, what changed since the copy before, how the text
// mode's blink and cursor look then, where the 4:3 picture goes in an output, and the picture
// (or only its changed parts) rendered and scaled.
//
// Plain C++ over the platform's display view: no window system, no image files.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/common/render.h"
#include "hosts/common/sharp_scaler.h"
#include "platform/display_state.h"

class StateDump;

// A rectangle of pixels in an output.
struct PixelArea {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const PixelArea&) const = default;
};

// The VGA's picture at its 4:3 shape, as large as fits and centred, within an output of `width`
// x `height` pixels; empty when the output is.
PixelArea FourByThreeArea(int width, int height);

// How the text mode looks: blinking characters shown or hidden, the cursor shown or not.
struct TextLook {
  bool BlinkOn = true;
  bool CursorOn = true;
  bool operator==(const TextLook&) const = default;
};

// The text mode's look at `showMs` milliseconds into the show, at the display's refresh
// (RefreshHz): the cursor's and the blinking characters' periods (CursorBlinkFrames,
// CharacterBlinkFrames), both on at frame 0.
TextLook BlinkPhaseAt(uint64_t showMs);
// The first show time after `showMs` at which the text mode's look may turn.
uint64_t NextLookTurnMs(uint64_t showMs);

// How stills (dumps, recordings, documentation pictures) show the text mode: blinking
// characters on, no cursor.
constexpr TextLook StillLook{true, false};

// A copy of what the display shows, and what changed in it.
class FrameSnapshot {
public:
  using Rect = SharpScaler::Rect;

  // Takes the display's current contents, the text mode looking as at `showMs` (or as `look`).
  // Returns whether anything visible differs from the previous snapshot (always true the first
  // time).  This is the outputs' one test of whether to draw: when the display's change count
  // has not moved since the previous take and the text mode's look is the same, nothing is
  // copied and nothing has changed.
  bool Take(uint64_t showMs) { return Take(BlinkPhaseAt(showMs)); }
  bool Take(TextLook look) { return Take(ShownDisplay(), look); }
  bool Take(const DisplayView& display, TextLook look);
  // Takes the contents of a state dump instead, as changed since the previous snapshot.
  bool Take(const StateDump& dump, TextLook look);

  bool Graphics() const { return Mode == GraphicsMode; }
  int Width() const { return Graphics() ? ScreenWidth : TextPixelWidth; }
  int Height() const { return Graphics() ? ScreenHeight : TextPixelHeight; }
  TextLook Look() const { return TextLookShown; }
  // The text cursor's cell (kept within the screen).
  int CursorColumn() const { return CursorColumnShown; }
  int CursorRow() const { return CursorRowShown; }
  // The text screen's 4,000 bytes as taken: character, attribute of each cell.
  const uint8_t* TextCells() const { return Cells; }
  // The graphics mode's 320x200 palette indices and the 768 bytes of the palette (0..63) as
  // taken.
  const uint8_t* Indices() const { return Frame; }
  const uint8_t* Dac() const { return Palette; }

  // What differs from the previous snapshot, in pixels of the picture: graphics pixels within
  // a band of rows, or runs of text cells in one text row.  The whole picture after a change of
  // mode and the first time.
  const std::vector<Rect>& Changed() const { return ChangedRects; }

  // Width() x Height() pixels of 0xAARRGGBB.
  void Render(uint32_t* pixels) const;
  // Renders only `part` (one of Changed()) into the whole picture's `pixels`.
  void RenderPart(const Rect& part, uint32_t* pixels) const;

private:
  bool TakeGraphics(const SharedByte* frame, const SharedByte* palette);
  bool TakeText(const SharedByte* cells, int cursorColumn, int cursorRow, TextLook look);
  bool Finish(bool whole, bool changed);

  bool Valid = false;
  // The display's change count when the contents were last copied from it (not from a dump).
  bool CountKnown = false;
  uint64_t CountTaken = 0;
  uint8_t Mode = TextMode;
  uint8_t Frame[ScreenWidth * ScreenHeight] = {};
  uint8_t Palette[256 * 3] = {};
  uint8_t Cells[TextScreenSize] = {};
  uint8_t CursorColumnShown = 0;
  uint8_t CursorRowShown = 0;
  TextLook TextLookShown;
  std::vector<Rect> ChangedRects;
};

// A snapshot's picture rendered and scaled to an output's picture area, kept between
// snapshots so that only what changed is done again.
class ScaledFrame {
public:
  using Rect = SharpScaler::Rect;

  // Renders the whole of `shot` and scales it to `width` x `height` into `out`, whose rows are
  // `pitch` pixels apart.
  void Whole(const FrameSnapshot& shot, uint32_t* out, int pitch, int width, int height);
  // Renders and scales again only what `shot` lists as changed, into an `out` that holds the
  // previous snapshot's picture as this made it at the same size.  Returns the rectangles of
  // `out` written.
  const std::vector<Rect>& Changes(const FrameSnapshot& shot, uint32_t* out, int pitch, int width,
                                   int height);
  // Renders the whole of `shot` unscaled; returns its Width() x Height() pixels.
  const uint32_t* Render(const FrameSnapshot& shot);
  // Renders again, unscaled, only what `shot` lists as changed (the whole when the picture's
  // size is not the one last rendered); returns those parts, in Pixels().
  const std::vector<Rect>& RenderChanges(const FrameSnapshot& shot);

  // The picture as last rendered, unscaled.
  const uint32_t* Pixels() const { return Picture.data(); }
  // What the last call did: picture pixels rendered, output pixels written.
  uint64_t Rendered() const { return RenderedPixels; }
  uint64_t Scaled() const { return ScaledPixels; }

private:
  void Prepare(const FrameSnapshot& shot, int width, int height);

  std::vector<uint32_t> Picture;
  SharpScaler Scaler;
  std::vector<Rect> Written;
  uint64_t RenderedPixels = 0, ScaledPixels = 0;
};

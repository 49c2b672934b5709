/*
 * Keeps a copy of what the display shows and finds the rectangles that differ from the copy
 * before, so that only those are drawn again. Take fills the copy and ChangedRects from the live
 * display or a dump; rendering then reads the copy alone. ScaledFrame holds the unscaled picture,
 * updates its changed parts and scales them into the caller's buffer. Changes that are taken but
 * not drawn are not reported again, so those parts stay stale until they change once more or the
 * whole is drawn.
 */
#include "hosts/common/frame_snapshot.h"

#include "hosts/common/state_dump.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace {

static_assert(sizeof(SharedByte) == 1 && SharedByte::is_always_lock_free);

// Copies `count` shared bytes into `copy`; returns whether any differed, and the first and last
// that did in `first` and `last`.  The display compares its whole picture at every refresh, so
// the bytes are read eight at a time (each read is still atomic; a change between two of them
// shows at the next refresh).
bool CopyChanged(uint8_t* copy, const SharedByte* live, int count, int& first, int& last) {
  // An empty range: `last` below `first` is how the callers see that nothing changed.
  first = count;
  last = -1;
  auto note = [&](int at) {
    first = std::min(first, at);
    last = std::max(last, at);
  };
  int i = 0;
  auto one = [&] {
    uint8_t value = live[i].load(std::memory_order_relaxed);
    if (value != copy[i]) {
      note(i);
      copy[i] = value;
    }
  };
  // Single bytes up to an address divisible by 8, which the eight-byte atomic loads below need.
  for (; i < count && reinterpret_cast<uintptr_t>(live + i) % 8 != 0; ++i) one();
  for (; i + 8 <= count; i += 8) {
    uint64_t value = __atomic_load_n(reinterpret_cast<const uint64_t*>(live + i), __ATOMIC_RELAXED);
    uint64_t old;
    std::memcpy(&old, copy + i, 8);
    uint64_t difference = value ^ old;
    if (difference == 0) continue;
    static_assert(std::endian::native == std::endian::little);
    // On a little-endian machine the lowest bits are the byte at the lowest address. If only byte
    // 2 differs, there are 16 zero bits below it and 40 above, giving 16 / 8 = 2 here and 7 - 40 /
    // 8 = 2 for the last.
    note(i + std::countr_zero(difference) / 8);
    note(i + 7 - std::countl_zero(difference) / 8);
    std::memcpy(copy + i, &value, 8);
  }
  for (; i < count; ++i) one();
  return last >= 0;
}

// Adds the rectangle of text cells `first`..`last` of `row` (when there are any) to `rects`.
void AddCells(std::vector<SharpScaler::Rect>& rects, int row, int first, int last) {
  if (last < first) return;
  rects.push_back(SharpScaler::Rect{first * TextCellWidth, row * TextCellHeight,
                                    (last - first + 1) * TextCellWidth, TextCellHeight});
}

} // namespace

PixelArea FourByThreeArea(int width, int height) {
  if (width <= 0 || height <= 0) return PixelArea{};
  PixelArea area{0, 0, width, height};
  // Compares the shape with 4:3 by cross-multiplying, in 64 bits so that large sizes do not
  // overflow. 1920x1080 is wider (5760 against 4320): the width becomes 1440 and X 240. 1000x1000
  // is taller: the height becomes 750 and Y 125.
  if (int64_t{width} * 3 >= int64_t{height} * 4) {
    area.Width = std::min(width, static_cast<int>((int64_t{height} * 4 + 1) / 3));
    area.X = (width - area.Width) / 2;
  } else {
    area.Height = std::min(height, static_cast<int>((int64_t{width} * 3 + 2) / 4));
    area.Y = (height - area.Height) / 2;
  }
  return area;
}

TextLook BlinkPhaseAt(uint64_t showMs) {
  uint64_t frame = showMs * RefreshHz / 1000;
  return TextLook{frame % CharacterBlinkFrames < CharacterBlinkFrames / 2,
                  frame % CursorBlinkFrames < CursorBlinkFrames / 2};
}

uint64_t NextLookTurnMs(uint64_t showMs) {
  // Both looks turn at multiples of this many refreshes.
  constexpr uint64_t step = std::gcd(CursorBlinkFrames / 2, CharacterBlinkFrames / 2);
  uint64_t next = (showMs * RefreshHz / 1000 / step + 1) * step;
  // Rounded up, so that BlinkPhaseAt, which rounds down, is already in the new refresh at this
  // time. At a rate of 70, refresh 8 would begin at 114.3 ms: 115 gives 8, but 114 still gives 7.
  return (next * 1000 + RefreshHz - 1) / RefreshHz;
}

// For a whole picture, one rectangle replaces the ones found, and the result is true even if no
// byte differed.
bool FrameSnapshot::Finish(bool whole, bool changed) {
  if (!whole) return changed;
  ChangedRects.assign(1, Rect{0, 0, Width(), Height()});
  return true;
}

bool FrameSnapshot::Take(const DisplayView& display, TextLook look) {
  // Loaded before the bytes: every change counted so far is in what is copied below.
  uint64_t count = display.ChangeCount();
  // An unchanged count means an unchanged display, but text also depends on the blink look, which
  // graphics ignores. After a dump CountKnown is false, since the count says nothing about that
  // copy.
  if (Valid && CountKnown && count == CountTaken && (Graphics() || look == TextLookShown)) {
    ChangedRects.clear();
    return false;
  }
  CountKnown = true;
  CountTaken = count;
  uint8_t mode = display.Mode();
  // After a mode change the comparison is with an old copy of that mode, not with what was last
  // shown, so its rectangles cannot be relied on.
  bool whole = !Valid || mode != Mode;
  Valid = true;
  Mode = mode;
  ChangedRects.clear();
  bool changed = mode == GraphicsMode
                     ? TakeGraphics(display.Frame(), display.Palette())
                     : TakeText(display.Text(), display.CursorColumn(), display.CursorRow(), look);
  return Finish(whole, changed);
}

bool FrameSnapshot::Take(const StateDump& dump, TextLook look) {
  // A dump is a picture of its own: the whole of it is new.
  Valid = true;
  CountKnown = false;
  Mode = dump.Graphics() ? GraphicsMode : TextMode;
  std::memcpy(Frame, dump.Frame(), sizeof Frame);
  std::memcpy(Palette, dump.Palette(), sizeof Palette);
  std::memcpy(Cells, dump.Text(), sizeof Cells);
  // Keeps the cursor inside the text grid whatever the dump holds.
  CursorColumnShown = std::min<uint8_t>(dump.CursorColumn(), TextColumns - 1);
  CursorRowShown = std::min<uint8_t>(dump.CursorRow(), TextRows - 1);
  TextLookShown = look;
  return Finish(true, true);
}

bool FrameSnapshot::TakeGraphics(const SharedByte* frame, const SharedByte* palette) {
  // The palette entries that changed: the pixels in them change too.
  bool entryChanged[256] = {};
  bool anyEntry = false;
  for (int entry = 0; entry < 256; ++entry) {
    for (int c = 0; c < 3; ++c) {
      uint8_t value = palette[entry * 3 + c].load(std::memory_order_relaxed);
      if (value != Palette[entry * 3 + c]) {
        Palette[entry * 3 + c] = value;
        entryChanged[entry] = true;
        anyEntry = true;
      }
    }
  }
  // Rows with changes, joined into bands of consecutive rows.
  Rect band;
  int bandRight = -1;
  // Ends the current band, if there is one. The right edge is kept apart as a column because the
  // left edge may still move while rows are added.
  auto close = [&] {
    if (band.Height > 0) {
      band.Width = bandRight - band.X + 1;
      ChangedRects.push_back(band);
    }
    band = Rect{};
    bandRight = -1;
  };
  for (int y = 0; y < ScreenHeight; ++y) {
    uint8_t* row = Frame + y * ScreenWidth;
    int first, last;
    // The row holds the new pixels from here on, so the palette test below looks at the colours
    // now in use. Pixels whose own value changed are in the range already.
    CopyChanged(row, frame + y * ScreenWidth, ScreenWidth, first, last);
    if (anyEntry) {
      int x = 0;
      while (x < first && !entryChanged[row[x]]) ++x;
      // In a row with no change at all, `first` ends at ScreenWidth and `last` at -1, so the range
      // stays empty.
      first = x;
      x = ScreenWidth - 1;
      while (x > last && !entryChanged[row[x]]) --x;
      last = x;
    }
    if (last < first) {
      close();
      continue;
    }
    if (band.Height == 0) {
      band = Rect{first, y, 0, 0};
      bandRight = last;
    }
    // The band grows to cover its rows: columns 5 to 9 in row 10 and 2 to 7 in row 11 give X 2, Y
    // 10, width 8 and height 2.
    band.X = std::min(band.X, first);
    bandRight = std::max(bandRight, last);
    band.Height = y - band.Y + 1;
  }
  // A band that reaches the bottom row has no unchanged row after it to end it.
  close();
  return !ChangedRects.empty();
}

bool FrameSnapshot::TakeText(const SharedByte* cells, int cursorColumn, int cursorRow,
                             TextLook look) {
  // Worked out before the shown position is overwritten below; the cell the cursor leaves must be
  // drawn again too.
  int oldCursor = CursorRowShown * TextColumns + CursorColumnShown;
  uint8_t column = static_cast<uint8_t>(std::min(cursorColumn, TextColumns - 1));
  uint8_t row = static_cast<uint8_t>(std::min(cursorRow, TextRows - 1));
  CursorColumnShown = column;
  CursorRowShown = row;
  int cursor = row * TextColumns + column;
  bool blinkTurned = look.BlinkOn != TextLookShown.BlinkOn;
  bool cursorTurned = look.CursorOn != TextLookShown.CursorOn || cursor != oldCursor;
  TextLookShown = look;
  for (int r = 0; r < TextRows; ++r) {
    int firstByte, lastByte;
    int rowBytes = TextColumns * 2;
    CopyChanged(Cells + r * rowBytes, cells + r * rowBytes, rowBytes, firstByte, lastByte);
    // A cell is two bytes, so a change in byte 4 or 5 belongs to cell 2.
    int first = lastByte < 0 ? TextColumns : firstByte / 2;
    int last = lastByte < 0 ? -1 : lastByte / 2;
    auto include = [&](int cell) {
      if (cell / TextColumns != r) return;
      first = std::min(first, cell % TextColumns);
      last = std::max(last, cell % TextColumns);
    };
    if (cursorTurned) {
      // Each call ignores a cell of another row. When both are in this row, the run also covers
      // the cells between them.
      include(oldCursor);
      include(cursor);
    }
    if (blinkTurned) {
      // Blinking cells are seldom many, and never far apart in this show: one run per row.
      for (int c = 0; c < TextColumns; ++c)
        if (Cells[r * rowBytes + c * 2 + 1] & 0x80) include(r * TextColumns + c);
    }
    AddCells(ChangedRects, r, first, last);
  }
  return !ChangedRects.empty();
}

void FrameSnapshot::Render(uint32_t* pixels) const {
  RenderPart(Rect{0, 0, Width(), Height()}, pixels);
}

void FrameSnapshot::RenderPart(const Rect& part, uint32_t* pixels) const {
  // `pixels` is the start of the whole picture, not of the part. Text parts have to lie on cell
  // borders, as AddCells and Finish make them, because the divisions below drop any remainder.
  if (Graphics())
    RenderGraphicsPart(Frame, Palette, part.X, part.Y, part.Width, part.Height, pixels);
  else
    RenderTextPart(Cells, CursorColumnShown, CursorRowShown, TextLookShown.BlinkOn,
                   TextLookShown.CursorOn, part.X / TextCellWidth, part.Y / TextCellHeight,
                   part.Width / TextCellWidth, part.Height / TextCellHeight, pixels);
}

void ScaledFrame::Prepare(const FrameSnapshot& shot, int width, int height) {
  Picture.resize(static_cast<size_t>(shot.Width()) * shot.Height());
  if (!Scaler.ConfiguredFor(shot.Width(), shot.Height(), width, height))
    Scaler.Configure(shot.Width(), shot.Height(), width, height);
}

const uint32_t* ScaledFrame::Render(const FrameSnapshot& shot) {
  Picture.resize(static_cast<size_t>(shot.Width()) * shot.Height());
  shot.Render(Picture.data());
  RenderedPixels = Picture.size();
  ScaledPixels = 0;
  return Picture.data();
}

const std::vector<ScaledFrame::Rect>& ScaledFrame::RenderChanges(const FrameSnapshot& shot) {
  Written.clear();
  // A picture of another size, at first use or after a mode change, holds nothing to build on, so
  // it is drawn whole whatever Changed() says.
  if (Picture.size() != static_cast<size_t>(shot.Width()) * shot.Height()) {
    Render(shot);
    Written.push_back(Rect{0, 0, shot.Width(), shot.Height()});
    return Written;
  }
  RenderedPixels = ScaledPixels = 0;
  for (const Rect& part : shot.Changed()) {
    shot.RenderPart(part, Picture.data());
    RenderedPixels += static_cast<uint64_t>(part.Width) * part.Height;
    Written.push_back(part);
  }
  return Written;
}

void ScaledFrame::Whole(const FrameSnapshot& shot, uint32_t* out, int pitch, int width,
                        int height) {
  Prepare(shot, width, height);
  shot.Render(Picture.data());
  Scaler.Scale(Picture.data(), out, pitch);
  RenderedPixels = Picture.size();
  ScaledPixels = static_cast<uint64_t>(width) * height;
}

const std::vector<ScaledFrame::Rect>& ScaledFrame::Changes(const FrameSnapshot& shot, uint32_t* out,
                                                           int pitch, int width, int height) {
  // Only changed parts reach `out`, so the rest of it must still hold the previous frame at this
  // size. A new buffer or size needs Whole first.
  Prepare(shot, width, height);
  RenderedPixels = ScaledPixels = 0;
  // Every changed part rendered first: an output pixel may depend on two of them.
  for (const Rect& part : shot.Changed()) {
    shot.RenderPart(part, Picture.data());
    RenderedPixels += static_cast<uint64_t>(part.Width) * part.Height;
  }
  Written.clear();
  for (const Rect& part : shot.Changed()) {
    Rect area = Scaler.ScalePart(Picture.data(), part, out, pitch);
    // Parts that yield no output pixels are left out of the list.
    if (area.Width <= 0) continue;
    Written.push_back(area);
    ScaledPixels += static_cast<uint64_t>(area.Width) * area.Height;
  }
  return Written;
}

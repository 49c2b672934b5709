// Sharp scaling on the CPU, for renderers without a graphics processor: a picture enlarged by
// nearest neighbour to a whole multiple of its size and from there smoothly (bilinear) to the
// size wanted, done in one pass.  Only the output rows and columns that straddle two source
// pixels are blended, so pixel rows and columns come out even and edges stay sharp.
#pragma once

#include <cstdint>
#include <vector>

class SharpScaler {
public:
  // Prepares scaling a `sourceWidth` x `sourceHeight` picture to `width` x `height`.
  void Configure(int sourceWidth, int sourceHeight, int width, int height);
  bool ConfiguredFor(int sourceWidth, int sourceHeight, int width, int height) const;
  // Scales `source` (sourceWidth x sourceHeight, tightly packed) into `out`, whose rows are
  // `pitch` pixels apart: ScalePart of the whole picture.  Pixels are 0xAARRGGBB.
  void Scale(const uint32_t* source, uint32_t* out, int pitch);

  // A rectangle of pixels.
  struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const Rect&) const = default;
  };
  // The output pixels that depend on the source pixels in `part`.
  Rect OutputOf(const Rect& part) const;
  // Scales again only the output pixels that depend on the source pixels in `part` (after they
  // changed); they come out as Scale makes them.  Returns the output rectangle written.
  Rect ScalePart(const uint32_t* source, const Rect& part, uint32_t* out, int pitch);

  // One output pixel along an axis: a blend of source pixels First and Second, Weight/256 of
  // the second.
  struct Tap {
    int First;
    int Second;
    uint32_t Weight;
  };
  // The taps of an axis of `source` pixels scaled to `size`.
  static std::vector<Tap> AxisTaps(int source, int size);

private:
  void ScaleRowPart(const uint32_t* source, uint32_t* out, int first, int end) const;
  // The output pixels [first, end) along an axis whose source pixels `from`..`to` changed.
  static void AxisRange(const std::vector<Tap>& taps, int from, int to, int& first, int& end);

  int SourceWidth = 0, SourceHeight = 0, Width = 0, Height = 0;
  std::vector<Tap> Columns, Rows;
  std::vector<uint32_t> RowA, RowB; // source rows scaled across, for the rows being made
};

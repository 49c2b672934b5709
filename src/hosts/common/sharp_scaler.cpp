/*
 * Resamples a picture in two passes driven by precomputed taps. Configure works out the taps of
 * both axes and sizes the two scratch rows, so it has to run before any scaling. ScalePart asks
 * OutputOf which output pixels a source rectangle reaches, scales the source rows it needs across
 * into RowA and RowB, and blends those two downwards into the output. The scratch rows belong to
 * the object, so two calls on one object must not overlap.
 */
#include "hosts/common/sharp_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// (a * (256 - w) + b * w) / 256 for each of the four channels.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t w) {
  if (w == 0) return a;
  uint32_t v = 256 - w;
  // Two channels share one multiplication, 16 bits apart. Each sum is at most 255 * 256 = 65,280,
  // so nothing carries into the neighbouring channel.
  uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  return rb | (ag << 8);
}

// out[x] = Blend(a[x], b[x], w) for a whole row.
void BlendRow(const uint32_t* a, const uint32_t* b, uint32_t* out, int count, uint32_t w) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i first = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i second = _mm_set1_epi16(static_cast<short>(w));
  for (; x + 4 <= count; x += 4) {
    __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // Each channel widened to 16 bits: c * (256 - w) + d * w stays below 65,536.
    __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), first),
                                _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), second));
    __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), first),
                                 _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), second));
    __m128i result = _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
  }
#endif
  for (; x < count; ++x) out[x] = Blend(a[x], b[x], w);
}

} // namespace

std::vector<SharpScaler::Tap> SharpScaler::AxisTaps(int source, int size) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(size, 0)));
  if (source <= 0 || size <= 0) return taps;
  // Rounded down, so 320 to 800 gives factor 2 and 640 prescaled pixels; shrinking gives factor 1,
  // plain bilinear.
  int factor = std::max(1, size / source);
  int prescaled = source * factor;
  for (int i = 0; i < size; ++i) {
    // The output pixel's centre in the whole-multiple picture, in its pixels' coordinates.
    double u = (i + 0.5) * prescaled / size - 0.5;
    double base = std::floor(u);
    // At the edges a neighbour falls outside the picture: for 640 to 800, pixel 0 has u = -0.1 and
    // base -1, and both neighbours clamp to 0.
    int first = std::clamp(static_cast<int>(base), 0, prescaled - 1);
    int second = std::clamp(static_cast<int>(base) + 1, 0, prescaled - 1);
    auto weight = static_cast<uint32_t>(std::lround((u - base) * 256.0));
    // A fraction just below 1 rounds to 256, which is the second pixel alone; Weight thus stays
    // within 0..255.
    if (weight >= 256) {
      first = second;
      weight = 0;
    }
    Tap tap{first / factor, second / factor, weight};
    // Neighbours inside one enlarged source pixel need no blend. For 320 to 800, output pixel 1 (u
    // = 0.7) reads source pixel 0 only, while pixel 2 (u = 1.5) mixes 0 and 1 with weight 128.
    if (tap.First == tap.Second) tap.Weight = 0;
    // A second pixel of no weight is dropped, so AxisRange does not count it as read.
    if (tap.Weight == 0) tap.Second = tap.First;
    taps[static_cast<size_t>(i)] = tap;
  }
  return taps;
}

bool SharpScaler::ConfiguredFor(int sourceWidth, int sourceHeight, int width, int height) const {
  return SourceWidth == sourceWidth && SourceHeight == sourceHeight && Width == width &&
         Height == height;
}

void SharpScaler::Configure(int sourceWidth, int sourceHeight, int width, int height) {
  SourceWidth = sourceWidth;
  SourceHeight = sourceHeight;
  Width = width;
  Height = height;
  Columns = AxisTaps(sourceWidth, width);
  Rows = AxisTaps(sourceHeight, height);
  RowA.assign(static_cast<size_t>(std::max(width, 0)), 0);
  RowB.assign(static_cast<size_t>(std::max(width, 0)), 0);
}

void SharpScaler::ScaleRowPart(const uint32_t* source, uint32_t* out, int first, int end) const {
  for (int x = first; x < end; ++x) {
    const Tap& t = Columns[static_cast<size_t>(x)];
    out[x] = Blend(source[t.First], source[t.Second], t.Weight);
  }
}

void SharpScaler::AxisRange(const std::vector<Tap>& taps, int from, int to, int& first, int& end) {
  // Both taps grow along the axis, so the pixels that read a changed one are contiguous.
  int size = static_cast<int>(taps.size());
  // For 320 to 800 and source pixel 1 changed, taps 0 and 1 read only pixel 0 and tap 6 starts at
  // pixel 2, giving [2, 6).
  first = 0;
  while (first < size && taps[static_cast<size_t>(first)].Second < from) ++first;
  end = first;
  while (end < size && taps[static_cast<size_t>(end)].First <= to) ++end;
}

SharpScaler::Rect SharpScaler::OutputOf(const Rect& part) const {
  Rect out;
  if (part.Width <= 0 || part.Height <= 0) return out;
  int firstX, endX, firstY, endY;
  AxisRange(Columns, part.X, part.X + part.Width - 1, firstX, endX);
  AxisRange(Rows, part.Y, part.Y + part.Height - 1, firstY, endY);
  if (endX <= firstX || endY <= firstY) return out;
  return Rect{firstX, firstY, endX - firstX, endY - firstY};
}

SharpScaler::Rect SharpScaler::ScalePart(const uint32_t* source, const Rect& part, uint32_t* out,
                                         int pitch) {
  Rect area = OutputOf(part);
  if (area.Width <= 0) return area;
  int first = area.X, end = area.X + area.Width;
  // -1 matches no tap, so every call scales its rows afresh; the source may have changed since the
  // last one.
  int aIndex = -1, bIndex = -1; // rows of RowA and RowB scaled across in [first, end)
  for (int y = area.Y; y < area.Y + area.Height; ++y) {
    const Tap& t = Rows[static_cast<size_t>(y)];
    if (aIndex != t.First) {
      // Going down, the lower row of one blend often becomes the upper row of the next; swapping
      // saves scaling it again.
      if (bIndex == t.First) {
        std::swap(RowA, RowB);
        std::swap(aIndex, bIndex);
      } else {
        ScaleRowPart(source + static_cast<size_t>(t.First) * SourceWidth, RowA.data(), first, end);
        aIndex = t.First;
      }
    }
    // Rows and columns count from the whole output picture's origin, not the rectangle's.
    uint32_t* line = out + static_cast<size_t>(y) * pitch;
    if (t.Weight == 0) {
      std::memcpy(line + first, RowA.data() + first, static_cast<size_t>(end - first) * 4);
      continue;
    }
    if (bIndex != t.Second) {
      ScaleRowPart(source + static_cast<size_t>(t.Second) * SourceWidth, RowB.data(), first, end);
      bIndex = t.Second;
    }
    BlendRow(RowA.data() + first, RowB.data() + first, line + first, end - first, t.Weight);
  }
  return area;
}

void SharpScaler::Scale(const uint32_t* source, uint32_t* out, int pitch) {
  ScalePart(source, Rect{0, 0, SourceWidth, SourceHeight}, out, pitch);
}

// The logo picture, drawn from code.
//
// The letters are outlines of straight segments and cubic curves, turned into a signed
// distance field (negative inside), from which come the anti-aliased edges, the outline, the
// drop shadow and the bevel.  The surface is shaded like polished metal: a reflected sky and
// ground ramp with a sharp horizon, light from the top left, a highlight on the edges that face
// it.  Continuous values are put into the palette's ramps with a 4x4 ordered dither.
//
// Only +, -, *, / and sqrt are used on doubles (all exactly rounded by IEEE 754), no library
// transcendentals, so the output is the same bytes with every compiler and library.
#include "common/logo_art.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Small geometry.

struct Vec {
  double X, Y;
};

struct Edge {
  Vec A, B;
};

// A filled area bounded by closed contours, even-odd rule.
struct Region {
  std::vector<Edge> Edges;
  double MinX = 1e9, MinY = 1e9, MaxX = -1e9, MaxY = -1e9;
};

double Clamp(double v, double lo, double hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
double Mix(double a, double b, double t) {
  return a + (b - a) * t;
}
double Smooth(double t) {
  t = Clamp(t, 0, 1);
  return t * t * (3 - 2 * t);
}

// Builds contours in a glyph's own units (y down, 0 at the cap line) and places them on the
// screen: scaled, slanted to the right and moved to the glyph's origin.
class Pen {
public:
  Pen(Region& region, double originX, double originY, double slant, double baseline)
      : Out(region), OriginX(originX), OriginY(originY), Slant(slant), Baseline(baseline) {}

  void MoveTo(double x, double y) {
    Close();
    Start = Last = {x, y};
    Open = true;
  }
  void LineTo(double x, double y) {
    Segment(Last, {x, y});
    Last = {x, y};
  }
  void CubicTo(double x1, double y1, double x2, double y2, double x, double y) {
    Vec p0 = Last, p1{x1, y1}, p2{x2, y2}, p3{x, y};
    constexpr int Steps = 16;
    for (int i = 1; i <= Steps; ++i) {
      double t = static_cast<double>(i) / Steps, s = 1 - t;
      Vec q{s * s * s * p0.X + 3 * s * s * t * p1.X + 3 * s * t * t * p2.X + t * t * t * p3.X,
            s * s * s * p0.Y + 3 * s * s * t * p1.Y + 3 * s * t * t * p2.Y + t * t * t * p3.Y};
      Segment(Last, q);
      Last = q;
    }
    Last = p3;
  }
  void Close() {
    if (Open && (Last.X != Start.X || Last.Y != Start.Y)) Segment(Last, Start);
    Open = false;
  }
  // A rectangle with rounded corners; `square` 0.55 gives quarter circles, higher squarer ones.
  void RoundRect(double x0, double y0, double x1, double y1, double r, double square) {
    double k = r * (1 - square);
    MoveTo(x0, y0 + r);
    CubicTo(x0, y0 + k, x0 + k, y0, x0 + r, y0);
    LineTo(x1 - r, y0);
    CubicTo(x1 - k, y0, x1, y0 + k, x1, y0 + r);
    LineTo(x1, y1 - r);
    CubicTo(x1, y1 - k, x1 - k, y1, x1 - r, y1);
    LineTo(x0 + r, y1);
    CubicTo(x0 + k, y1, x0, y1 - k, x0, y1 - r);
    Close();
  }

private:
  Vec Place(Vec p) const { return {OriginX + p.X + (Baseline - p.Y) * Slant, OriginY + p.Y}; }
  void Segment(Vec a, Vec b) {
    Edge e{Place(a), Place(b)};
    Out.Edges.push_back(e);
    for (Vec v : {e.A, e.B}) {
      Out.MinX = std::min(Out.MinX, v.X);
      Out.MaxX = std::max(Out.MaxX, v.X);
      Out.MinY = std::min(Out.MinY, v.Y);
      Out.MaxY = std::max(Out.MaxY, v.Y);
    }
  }

  Region& Out;
  double OriginX, OriginY, Slant, Baseline;
  Vec Start{0, 0}, Last{0, 0};
  bool Open = false;
};

// Signed distance from p to the region's boundary, negative inside.  Points farther than
// `reach` outside the bounding box get the distance to the box, a lower bound.
double SignedDistance(const Region& r, Vec p, double reach) {
  double bx = std::max({r.MinX - p.X, 0.0, p.X - r.MaxX});
  double by = std::max({r.MinY - p.Y, 0.0, p.Y - r.MaxY});
  double box = std::sqrt(bx * bx + by * by);
  if (box > reach) return box;
  double best = 1e18;
  bool inside = false;
  for (const Edge& e : r.Edges) {
    double ex = e.B.X - e.A.X, ey = e.B.Y - e.A.Y;
    double px = p.X - e.A.X, py = p.Y - e.A.Y;
    double len = ex * ex + ey * ey;
    double t = len > 0 ? Clamp((px * ex + py * ey) / len, 0, 1) : 0;
    double dx = px - t * ex, dy = py - t * ey;
    best = std::min(best, dx * dx + dy * dy);
    if ((e.A.Y > p.Y) != (e.B.Y > p.Y)) {
      double x = e.A.X + (p.Y - e.A.Y) * ex / ey;
      if (p.X < x) inside = !inside;
    }
  }
  double d = std::sqrt(best);
  return inside ? -d : d;
}

// ---------------------------------------------------------------------------------------------
// Colours and ramps.

struct Rgb {
  double R, G, B;
};

Rgb MixRgb(Rgb a, Rgb b, double t) {
  return {Mix(a.R, b.R, t), Mix(a.G, b.G, t), Mix(a.B, b.B, t)};
}
Rgb Scale(Rgb a, double k) {
  return {a.R * k, a.G * k, a.B * k};
}

struct Key {
  double At;
  Rgb Colour;
};

// The colour at t of a ramp through `keys` (ascending At), eased between keys.
template <size_t N> Rgb Ramp(const Key (&keys)[N], double t) {
  if (t <= keys[0].At) return keys[0].Colour;
  for (size_t i = 1; i < N; ++i)
    if (t <= keys[i].At)
      return MixRgb(keys[i - 1].Colour, keys[i].Colour,
                    Smooth((t - keys[i - 1].At) / (keys[i].At - keys[i - 1].At)));
  return keys[N - 1].Colour;
}

// Night sky from the zenith down to the glow over the horizon.
const Key SkyKeys[] = {
    {0.00, {0.5, 0.5, 4}}, {0.30, {2, 2, 11}},   {0.58, {7, 5, 21}},
    {0.78, {16, 9, 28}},   {0.92, {30, 15, 32}}, {1.00, {44, 25, 35}},
};
const double SkyShadeLevels[SkyShades] = {1.0, 0.6, 0.3};

// The ground: haze at the horizon, dark in front; the grid lines fade into the haze.
const Key FloorKeys[] = {{0.00, {30, 16, 30}}, {0.25, {12, 6, 19}}, {1.00, {3, 2, 9}}};
const Key GridKeys[] = {{0.00, {32, 22, 38}}, {0.35, {18, 28, 46}}, {1.00, {20, 42, 56}}};

// What the polished letters reflect, top to bottom: steel-blue sky brightening to the horizon,
// a dark horizon line, then warm ground brightening towards the bottom.
const Key ChromeSkyKeys[] = {
    {0.00, {7, 11, 27}}, {0.45, {17, 27, 45}}, {0.80, {36, 45, 58}}, {1.00, {58, 61, 63}}};
const Key ChromeGroundKeys[] = {
    {0.00, {9, 6, 9}}, {0.35, {25, 15, 12}}, {0.75, {46, 32, 19}}, {1.00, {61, 52, 36}}};
constexpr int ChromeSkySteps = ChromeSteps / 2; // steps 0..13 the sky, 14..27 the ground
const double ChromeShadeLevels[ChromeShades] = {1.0, 0.64, 0.36};

const Rgb OutlineColour = {9, 7, 22};
const Rgb SparkleCoreColour = {63, 63, 63};
const Rgb SparkleGlowColour = {42, 48, 62};

uint8_t Component(double v) {
  return static_cast<uint8_t>(Clamp(std::floor(v + 0.5), 0, 63));
}

void SetEntry(uint8_t* palette, int index, Rgb c) {
  palette[index * 3 + 0] = Component(c.R);
  palette[index * 3 + 1] = Component(c.G);
  palette[index * 3 + 2] = Component(c.B);
}

Rgb ChromeColour(int step) {
  if (step < ChromeSkySteps)
    return Ramp(ChromeSkyKeys, static_cast<double>(step) / (ChromeSkySteps - 1));
  return Ramp(ChromeGroundKeys,
              static_cast<double>(step - ChromeSkySteps) / (ChromeSteps - ChromeSkySteps - 1));
}

void MakePalette(uint8_t* palette) {
  std::memset(palette, 0, 768);
  for (int s = 0; s < SkySteps; ++s)
    for (int h = 0; h < SkyShades; ++h)
      SetEntry(palette, SkyBase + s * SkyShades + h,
               Scale(Ramp(SkyKeys, static_cast<double>(s) / (SkySteps - 1)), SkyShadeLevels[h]));
  for (int f = 0; f < FloorSteps; ++f) {
    double t = static_cast<double>(f) / (FloorSteps - 1);
    Rgb ground = Ramp(FloorKeys, t), line = Ramp(GridKeys, t);
    for (int l = 0; l < FloorShades; ++l)
      SetEntry(palette, FloorBase + f * FloorShades + l,
               MixRgb(ground, line, static_cast<double>(l) / (FloorShades - 1)));
  }
  for (int k = 0; k < StarShades; ++k) {
    double t = static_cast<double>(k) / (StarShades - 1);
    SetEntry(palette, StarBase + k, MixRgb({8, 9, 20}, {60, 62, 63}, t * t * (2 - t)));
  }
  for (int c = 0; c < ChromeSteps; ++c)
    for (int h = 0; h < ChromeShades; ++h)
      SetEntry(palette, ChromeBase + c * ChromeShades + h,
               Scale(ChromeColour(c), ChromeShadeLevels[h]));
  SetEntry(palette, SparkleCore, SparkleCoreColour);
  SetEntry(palette, SparkleGlow, SparkleGlowColour);
  SetEntry(palette, OutlineEntry, OutlineColour);
}

// ---------------------------------------------------------------------------------------------
// Dithering and noise.

const int Bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

double Threshold(int x, int y) {
  return (Bayer4[y & 3][x & 3] + 0.5) / 16.0;
}

// v (a position along a ramp of steps lo..hi) to one step: rounded up from `threshold` on, so
// Threshold(x, y) dithers and 0.5 rounds to the nearest step.
constexpr double Nearest = 0.5;

int Quantize(double v, int lo, int hi, double threshold) {
  return static_cast<int>(Clamp(std::floor(v + threshold), lo, hi));
}

// A brightness to a shade of a ramp with levels `levels` (descending from 1), as Quantize; the
// shade one past the last is black, the outline.
int Shade(double brightness, const double* levels, int count, double threshold) {
  double position = count; // past the darkest level: the outline
  for (int i = 0; i < count; ++i) {
    double upper = levels[i];
    double lower = i + 1 < count ? levels[i + 1] : 0.0;
    if (brightness >= lower) {
      position = i + (upper - Clamp(brightness, lower, upper)) / (upper - lower);
      break;
    }
  }
  return Quantize(position, 0, count, threshold);
}

uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

double Random(uint32_t seed, uint32_t i) {
  return (Hash(seed * 0x9E3779B9u + i) >> 8) / 16777216.0;
}

// Smooth value noise along x, 0..1.
double Noise1(double x, uint32_t seed) {
  double cell = std::floor(x);
  uint32_t i = static_cast<uint32_t>(static_cast<int32_t>(cell) + 4096);
  return Mix(Random(seed, i), Random(seed, i + 1), Smooth(x - cell));
}

// ---------------------------------------------------------------------------------------------
// The picture.

constexpr int Horizon = 136;
constexpr double CapTop = 24, CapBottom = 116; // the letters' cap line and baseline
constexpr double Slant = 0.2;
constexpr double OutlineWidth = 2.6;
constexpr double BevelWidth = 5.0;
constexpr double ShadowX = 6, ShadowY = 5;

// The letters Q, X and ! in glyph units: 92 units from cap line to baseline.
std::vector<Region> LetterRegions() {
  std::vector<Region> regions;
  const double h = CapBottom - CapTop;
  // Glyph origins along the line, left to right; the whole line is centred afterwards.
  const double qx = 0, xx = 124, bx = 234;
  auto pen = [&](Region& r, double x) { return Pen(r, x, CapTop, Slant, h); };

  Region bowl;
  {
    Pen p = pen(bowl, qx);
    p.RoundRect(0, 0, 114, h, 36, 0.78);
    p.RoundRect(27, 20, 87, h - 20, 15, 0.7);
  }
  regions.push_back(bowl);
  Region tail;
  {
    Pen p = pen(tail, qx);
    p.MoveTo(64, 60);
    p.LineTo(88, 54);
    p.LineTo(126, 104);
    p.LineTo(102, 104);
    p.Close();
  }
  regions.push_back(tail);

  Region down, up;
  {
    Pen p = pen(down, xx);
    p.MoveTo(0, 0);
    p.LineTo(31, 0);
    p.LineTo(100, h);
    p.LineTo(69, h);
    p.Close();
    Pen q = pen(up, xx);
    q.MoveTo(69, 0);
    q.LineTo(100, 0);
    q.LineTo(31, h);
    q.LineTo(0, h);
    q.Close();
  }
  regions.push_back(down);
  regions.push_back(up);

  Region bar, dot;
  {
    Pen p = pen(bar, bx);
    p.MoveTo(0, 0);
    p.LineTo(30, 0);
    p.LineTo(24, 64);
    p.LineTo(6, 64);
    p.Close();
    Pen q = pen(dot, bx);
    q.RoundRect(5, 72, 25, h, 4, 0.6);
  }
  regions.push_back(bar);
  regions.push_back(dot);

  // Centre the line on the screen.
  double minX = 1e9, maxX = -1e9;
  for (const Region& r : regions) {
    minX = std::min(minX, r.MinX);
    maxX = std::max(maxX, r.MaxX);
  }
  double shift = std::floor((LogoWidth - (maxX - minX)) / 2 - minX - ShadowX / 2);
  for (Region& r : regions) {
    for (Edge& e : r.Edges) e.A.X += shift, e.B.X += shift;
    r.MinX += shift;
    r.MaxX += shift;
  }
  return regions;
}

// The letters' signed distance at every pixel centre.
std::vector<double> LetterField() {
  std::vector<Region> regions = LetterRegions();
  std::vector<double> field(LogoWidth * LogoHeight);
  for (int y = 0; y < LogoHeight; ++y)
    for (int x = 0; x < LogoWidth; ++x) {
      double d = 1e9;
      for (const Region& r : regions) d = std::min(d, SignedDistance(r, {x + 0.5, y + 0.5}, 24));
      field[y * LogoWidth + x] = d;
    }
  return field;
}

double FieldAt(const std::vector<double>& field, int x, int y) {
  if (x < 0 || y < 0 || x >= LogoWidth || y >= LogoHeight) return 1e9;
  return field[y * LogoWidth + x];
}

// Height of a range of hills above the horizon at x.
double HillTop(double x, uint32_t seed, double base, double rise) {
  auto ridge = [](double v) { return 1 - std::fabs(2 * v - 1); };
  double n = 0.6 * ridge(Noise1(x / 47, seed)) + 0.28 * ridge(Noise1(x / 17, seed + 1)) +
             0.12 * Noise1(x / 6, seed + 2);
  return Horizon - (base + rise * n);
}

// How much of the pixel (x, y) lies below the ridge line `top`.
double BelowRidge(int x, int y, uint32_t seed, double base, double rise) {
  double t0 = HillTop(x, seed, base, rise), t1 = HillTop(x + 1, seed, base, rise);
  double top = (t0 + t1) / 2, slope = t1 - t0;
  return Clamp(0.5 + (y + 0.5 - top) / std::sqrt(1 + slope * slope), 0, 1);
}

// Coverage of grid lines of width `width` (in cells) for a pixel whose centre lies at `at`
// cells and whose footprint is `footprint` cells wide; fades to the average as lines crowd.
double GridCoverage(double at, double footprint, double width) {
  double frac = at - std::floor(at + 0.5); // -0.5..0.5 from the nearest line
  double lo = std::max(frac - footprint / 2, -width / 2);
  double hi = std::min(frac + footprint / 2, width / 2);
  double exact = std::max(0.0, hi - lo) / footprint;
  double crowd = Smooth((footprint - 0.15) / 0.5);
  return Mix(exact, width, crowd);
}

struct Sparkle {
  int From; // the letter's pixels start at this column
  int Size; // arm length across
  double Best = 0;
  int X = 0, Y = 0;
};

void DrawPicture(uint8_t* pixels) {
  Sparkle Sparkles[3] = {{0, 8}, {140, 6}, {245, 5}};
  std::vector<double> field = LetterField();
  std::vector<double> brightness(LogoWidth * LogoHeight, 1.0);

  // Sky, hills and shadow: a brightness over the sky ramp.
  for (int y = 0; y < Horizon; ++y)
    for (int x = 0; x < LogoWidth; ++x) {
      double b = 1.0;
      double far = BelowRidge(x, y, 7, 3, 24);
      double near = BelowRidge(x, y, 11, 1, 8);
      b = Mix(b, 0.6, far);
      b = Mix(b, 0.3, near);
      double shadowed =
          FieldAt(field, x - static_cast<int>(ShadowX), y - static_cast<int>(ShadowY));
      double s = Clamp((OutlineWidth + 0.8 - shadowed) / 1.6, 0, 1);
      b *= 1 - 0.7 * s;
      brightness[y * LogoWidth + x] = b;
    }

  for (int y = 0; y < LogoHeight; ++y)
    for (int x = 0; x < LogoWidth; ++x) {
      int i = y * LogoWidth + x;
      if (y < Horizon) {
        int step = Quantize((y + 0.5) / Horizon * (SkySteps - 1), 0, SkySteps - 1, Threshold(x, y));
        int shade = Shade(brightness[i], SkyShadeLevels, SkyShades, Threshold(x, y));
        pixels[i] =
            static_cast<uint8_t>(SkyBase + step * SkyShades + std::min(shade, SkyShades - 1));
        continue;
      }
      // The ground: a grid seen in perspective from above, vanishing at the centre.
      double dy = y + 0.5 - Horizon;
      double depth = 256.0 / dy; // in grid cells
      double across = (x + 0.5 - 160) * depth / 160;
      // Cells per pixel: how fast each grid coordinate changes from pixel to pixel.
      double footDepth = depth * depth / 256;
      double sideways = (x + 0.5 - 160) / 160 * footDepth;
      double footAcross = std::sqrt(depth / 160 * depth / 160 + sideways * sideways);
      double line =
          std::max(GridCoverage(across, footAcross, 0.08) * Smooth((1 / footAcross - 2) / 5),
                   GridCoverage(depth + 0.5, footDepth, 0.08) * Smooth((1 / footDepth - 1.5) / 4));
      line *= Smooth((dy - 2) / 24); // lost in the haze far away
      double t = (dy - 0.5) / (LogoHeight - 1 - Horizon);
      int step = Quantize(Smooth(t) * 0.35 * (FloorSteps - 1) + t * 0.65 * (FloorSteps - 1), 0,
                          FloorSteps - 1, Threshold(x, y));
      int shade = static_cast<int>(std::floor(Clamp(line * 1.5, 0, 1) * (FloorShades - 1) + 0.5));
      pixels[i] = static_cast<uint8_t>(FloorBase + step * FloorShades + shade);
    }

  // Stars, only on clear sky.
  for (uint32_t n = 0; n < 170; ++n) {
    int x = static_cast<int>(Random(21, 2 * n) * LogoWidth);
    double r = Random(21, 2 * n + 1);
    int y = static_cast<int>(r * r * (Horizon - 30));
    double bright = Random(23, n);
    int level = static_cast<int>(bright * bright * bright * StarShades);
    int fade = (Horizon - 30 - y) / 9;
    level = std::min({level, fade, StarShades - 1});
    if (level < 0) continue;
    auto clear = [&](int px, int py) {
      return px >= 0 && py >= 0 && px < LogoWidth && py < Horizon &&
             brightness[py * LogoWidth + px] >= 1.0 && FieldAt(field, px, py) > OutlineWidth + 2;
    };
    if (!clear(x, y)) continue;
    pixels[y * LogoWidth + x] = static_cast<uint8_t>(StarBase + level);
    if (level >= 5) {
      const int arms[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (auto& a : arms)
        if (clear(x + a[0], y + a[1]))
          pixels[(y + a[1]) * LogoWidth + x + a[0]] = static_cast<uint8_t>(StarBase + level - 4);
    }
  }

  // The letters: polished metal with a bevel, over a dark outline.
  const double lx = -0.45, ly = -0.75, lz = 0.5;
  const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  const double Lx = lx / ll, Ly = ly / ll, Lz = lz / ll;
  const double hl = std::sqrt(Lx * Lx + Ly * Ly + (Lz + 1) * (Lz + 1));
  const double Hx = Lx / hl, Hy = Ly / hl, Hz = (Lz + 1) / hl;
  for (int y = 0; y < LogoHeight; ++y)
    for (int x = 0; x < LogoWidth; ++x) {
      int i = y * LogoWidth + x;
      double d = field[i];
      double outer = Clamp(0.5 - (d - OutlineWidth), 0, 1); // coverage of letter and outline
      double face = Clamp(0.5 - d, 0, 1);                   // coverage of the letter itself
      if (outer <= 0) continue;
      if (face < 0.2) {
        // Outline over the backdrop: the backdrop darkened by the outline's coverage.
        if (y >= Horizon) {
          if (outer >= 0.5) pixels[i] = OutlineEntry;
          continue;
        }
        int step = Quantize((y + 0.5) / Horizon * (SkySteps - 1), 0, SkySteps - 1, Threshold(x, y));
        int shade = Shade(brightness[i] * (1 - outer), SkyShadeLevels, SkyShades, Nearest);
        pixels[i] = shade >= SkyShades ? static_cast<uint8_t>(OutlineEntry)
                                       : static_cast<uint8_t>(SkyBase + step * SkyShades + shade);
        continue;
      }
      // The surface's outward direction and how steep the bevel is here.
      double gx = (FieldAt(field, x + 1, y) - FieldAt(field, x - 1, y)) / 2;
      double gy = (FieldAt(field, x, y + 1) - FieldAt(field, x, y - 1)) / 2;
      double gl = std::sqrt(gx * gx + gy * gy);
      if (gl > 1e-9) gx /= gl, gy /= gl;
      double depth = Clamp(-d / BevelWidth, 0, 1);
      double slope = 1.8 * (1 - depth) * (1 - depth);
      double nx = gx * slope, ny = gy * slope, nz = 1;
      double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= nl, ny /= nl, nz /= nl;
      double diffuse = (nx * Lx + ny * Ly + nz * Lz) / Lz;
      double lit = Clamp(0.45 + 0.55 * diffuse, 0.3, 1.0);
      double nh = Clamp(nx * Hx + ny * Hy + nz * Hz, 0, 1);
      double specular = nh * nh; // nh^32 by squaring
      for (int k = 0; k < 4; ++k) specular *= specular;
      // The reflection: the ramp runs down the letters; tilted edges reflect higher or lower.
      double u = (y + 0.5 - CapTop) / (CapBottom - CapTop) + 0.32 * (2 * nz * ny);
      u = Mix(u, 0.49, Clamp(specular * 1.2, 0, 1));
      u = Clamp(u, 0, 1);
      constexpr double HorizonAt = 0.52;
      int step;
      if (u < HorizonAt)
        step = Quantize(u / HorizonAt * (ChromeSkySteps - 1), 0, ChromeSkySteps - 1, Nearest);
      else
        step = Quantize(ChromeSkySteps +
                            (u - HorizonAt) / (1 - HorizonAt) * (ChromeSteps - ChromeSkySteps - 1),
                        ChromeSkySteps, ChromeSteps - 1, Nearest);
      int shade = Shade(lit * face, ChromeShadeLevels, ChromeShades, Nearest);
      pixels[i] = shade >= ChromeShades
                      ? static_cast<uint8_t>(OutlineEntry)
                      : static_cast<uint8_t>(ChromeBase + step * ChromeShades + shade);
      // Remember the brightest glint of each letter for a sparkle.
      int letter = x < Sparkles[1].From ? 0 : (x < Sparkles[2].From ? 1 : 2);
      double glint = specular * face * (1.5 - (y - CapTop) / (CapBottom - CapTop)); // the top first
      if (glint > Sparkles[letter].Best) {
        Sparkles[letter].Best = glint;
        Sparkles[letter].X = x;
        Sparkles[letter].Y = y;
      }
    }

  // Sparkles on the glints: a white core and four arms, longer across than up and down.
  for (const Sparkle& sp : Sparkles) {
    if (sp.Best <= 0) continue;
    auto put = [&](int dx, int dy, int index) {
      int px = sp.X + dx, py = sp.Y + dy;
      if (px >= 0 && py >= 0 && px < LogoWidth && py < LogoHeight)
        pixels[py * LogoWidth + px] = static_cast<uint8_t>(index);
    };
    for (int k = -sp.Size; k <= sp.Size; ++k)
      put(k, 0, std::abs(k) <= 1 ? SparkleCore : SparkleGlow);
    for (int k = -(sp.Size * 2 / 3); k <= sp.Size * 2 / 3; ++k)
      if (k != 0) put(0, k, std::abs(k) <= 1 ? SparkleCore : SparkleGlow);
    for (int dx : {-1, 1})
      for (int dy : {-1, 1}) put(dx, dy, SparkleGlow);
  }
}

} // namespace

void DrawLogoArt(LogoArt& art) {
  MakePalette(art.Palette);
  DrawPicture(art.Pixels);
}

// Composes the intro's music, "qx party anthem", and writes it as a 4-channel tracker module.
//
// Everything is made here: the instruments are synthesised (additive waveforms locked to their
// loop lengths, filtered noise from a fixed-seed generator), the score is written out below in
// tracker notation.  No clock, no unseeded randomness: every run writes the same bytes.
//
// A minor, 125 BPM (speed 6, tempo 125: 4 rows a beat, 16 rows a bar, 4 bars a pattern).
//   channel 1  drums (kick, snare, kick+snare, hats; pads and a crash in the break)
//   channel 2  bass (octave eighths; the pad in the intro)
//   channel 3  arpeggiated chords (the echo of the bell in the break)
//   channel 4  lead (crash hits, risers, the bell in the intro and break)
// The song: intro, groove, theme A twice, theme B twice, break, build, theme A twice as the
// finale, whose last bar fades on the dominant back into the intro.
//
//   make_music [OUTPUT]      (default data/music.dat)
#include "common/bytes.h"
#include "common/mod_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double PalClock = 3546895.0;

// Note numbers as stored: 0 = C-1 .. 35 = B-3.
constexpr int NoteC1 = 0, NoteC2 = 12, NoteC3 = 24, NoteA3 = 33;

double RateAt(int note) {
  return PalClock / ModPeriod(note);
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "make_music: %s\n", why.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// Instruments

enum Instrument {
  Kick = 1,
  Snare,
  KickSnare,
  HatClosed,
  HatOpen,
  Crash,
  Riser,
  Bass,
  Arp,
  Lead,
  Bell,
  PadMinor,
  PadMajor,
  KickCrash,
};

// A fixed-seed xorshift generator giving values in [-1, 1).
class NoiseSource {
public:
  explicit NoiseSource(uint32_t seed) : State(seed) {}
  double Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return static_cast<double>(State) / 2147483648.0 - 1.0;
  }

private:
  uint32_t State;
};

// Scales a waveform to the full 8-bit range.  One-shot samples start with a silent word, as the
// format's players expect of a sample that does not loop.
ModSample MakeSample(const char* name, std::vector<double> wave, uint8_t volume,
                     size_t loopStart = 0, size_t loopLength = 0) {
  if (wave.size() % 2) wave.push_back(0.0);
  double peak = 0.0;
  for (double v : wave) peak = std::max(peak, std::fabs(v));
  if (peak <= 0.0) Fail(std::string("silent instrument ") + name);
  ModSample s;
  s.Name = name;
  s.Volume = volume;
  s.LoopStart = loopStart;
  s.LoopLength = loopLength;
  for (double v : wave) {
    long q = std::lround(v / peak * 126.0);
    s.Data.push_back(static_cast<int8_t>(std::clamp(q, -127L, 127L)));
  }
  if (loopLength == 0) s.Data[0] = s.Data[1] = 0;
  return s;
}

// Fades the last `fraction` of a one-shot sample to zero.
void FadeTail(std::vector<double>& wave, double fraction) {
  size_t n = wave.size(), from = static_cast<size_t>(n * (1.0 - fraction));
  for (size_t i = from; i < n; ++i) {
    double x = static_cast<double>(n - i) / static_cast<double>(n - from);
    wave[i] *= x * x;
  }
}

// The gain of a soft low-pass at harmonic h with cut-off hc (in harmonics), with a resonant
// bump of height `resonance` around the cut-off.
double LowPass(double h, double hc, double resonance = 0.0) {
  double r = h / hc;
  double bump = (h - hc) / (1.0 + 0.25 * hc);
  return 1.0 / std::sqrt(1.0 + r * r * r * r) + resonance * std::exp(-bump * bump);
}

std::vector<double> KickWave(double rate) {
  std::vector<double> w(static_cast<size_t>(0.28 * rate));
  NoiseSource noise(0x4B49434B);
  double phase = 0.0, click = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    double t = i / rate;
    double f = 46.0 + 135.0 * std::exp(-t / 0.028);
    phase += 2.0 * Pi * f / rate;
    double body = std::tanh(2.0 * std::exp(-t / 0.15) * std::sin(phase)) / std::tanh(2.0);
    click += 0.5 * (noise.Next() - click);
    w[i] = body + 0.5 * click * std::exp(-t / 0.003);
  }
  FadeTail(w, 0.2);
  return w;
}

std::vector<double> SnareWave(double rate) {
  std::vector<double> w(static_cast<size_t>(0.25 * rate));
  NoiseSource noise(0x534E4152);
  double phase = 0.0, low = 0.0, last = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    double t = i / rate;
    phase += 2.0 * Pi * (165.0 + 45.0 * std::exp(-t / 0.02)) / rate;
    double tone = 0.75 * std::sin(phase) * std::exp(-t / 0.045);
    double n = noise.Next();
    low += 0.6 * (n - low);         // tame the very top
    double band = low - 0.5 * last; // and lift it off the bottom
    last = low;
    w[i] = tone + 0.9 * band * std::exp(-t / 0.065);
  }
  FadeTail(w, 0.2);
  return w;
}

// Hi-hats and crash: high-passed noise over a cluster of detuned square waves.
std::vector<double> MetalWave(double rate, double seconds, double decay, uint32_t seed,
                              double metal) {
  static const double Partials[] = {2960.0, 3870.0, 4610.0, 5290.0, 6830.0, 8160.0};
  std::vector<double> w(static_cast<size_t>(seconds * rate));
  NoiseSource noise(seed);
  double lastIn = 0.0, high = 0.0;
  for (size_t i = 0; i < w.size(); ++i) {
    double t = i / rate;
    double ring = 0.0;
    for (double f : Partials) ring += std::fmod(t * f, 1.0) < 0.5 ? 1.0 : -1.0;
    double in = noise.Next() + metal * ring / 6.0;
    high = 0.55 * (high + in - lastIn); // one-pole high-pass
    lastIn = in;
    w[i] = high * std::exp(-t / decay) * (t < 0.004 ? 0.6 + 100.0 * t : 1.0);
  }
  FadeTail(w, 0.15);
  return w;
}

// Filtered noise that loops without a seam: the filter runs round the loop twice.
std::vector<double> RiserWave(size_t length) {
  std::vector<double> white(length), w(length);
  NoiseSource noise(0x52495345);
  for (double& v : white) v = noise.Next();
  double low = 0.0, slow = 0.0;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < length; ++i) {
      low += 0.35 * (white[i] - low);
      slow += 0.02 * (low - slow);
      w[i] = low - slow;
    }
  return w;
}

// Bass: a saw through a resonant low-pass that closes over the first `attackCycles` cycles of
// `cycle` samples, then one steady cycle to loop.
ModSample BassSample() {
  const int cycle = 128, attackCycles = 12;
  const size_t attack = static_cast<size_t>(cycle * attackCycles);
  std::vector<double> w(attack + cycle);
  for (size_t i = 0; i < w.size(); ++i) {
    double t = std::min(1.0, static_cast<double>(i) / attack);
    double hc = 26.0 * std::pow(4.5 / 26.0, t);
    double env = 0.62 + 0.38 * (1.0 - t) * (1.0 - t);
    double x = 2.0 * Pi * static_cast<double>(i % cycle) / cycle;
    double v = 0.45 * std::sin(x); // extra weight on the fundamental
    for (int h = 1; h <= 56; ++h) v += LowPass(h, hc, 0.55) / h * std::sin(h * x);
    w[i] = std::min(1.0, i / 16.0) * env * v;
  }
  return MakeSample("qx bass", w, 40, attack, cycle);
}

// Arpeggio voice: a pulse whose width narrows from 50% to 25% as it decays to its sustain.
ModSample ArpSample() {
  const int cycle = 32, attackCycles = 40;
  const size_t attack = static_cast<size_t>(cycle * attackCycles);
  std::vector<double> w(attack + cycle);
  for (size_t i = 0; i < w.size(); ++i) {
    double t = std::min(1.0, static_cast<double>(i) / attack);
    double duty = 0.5 - 0.25 * t;
    double env = 0.5 + 0.5 * (1.0 - t) * (1.0 - t);
    double x = 2.0 * Pi * static_cast<double>(i % cycle) / cycle;
    double v = 0.0;
    for (int h = 1; h <= 15; ++h)
      v += LowPass(h, 11.0) * std::sin(Pi * h * duty) / h * std::sin(h * x);
    w[i] = std::min(1.0, i / 24.0) * env * v;
  }
  return MakeSample("qx arp square", w, 38, attack, cycle);
}

// Lead: three saws a few cents apart.  Each has a whole number of cycles in the loop, so the
// loop (a multiple of every period) has no seam.
ModSample LeadSample() {
  const size_t loop = 4096, attack = 2048;
  const double cycles[3] = {128.0, 129.0, 127.0};
  const double phases[3] = {0.0, 2.1, 4.2};
  std::vector<double> w(attack + loop);
  for (size_t i = 0; i < w.size(); ++i) {
    double t = std::min(1.0, static_cast<double>(i) / attack);
    double env = std::min(1.0, i / 48.0) * (0.8 + 0.2 * (1.0 - t) * (1.0 - t));
    double hc = 7.0 + 6.0 * (1.0 - t) * (1.0 - t);
    double v = 0.0;
    for (int k = 0; k < 3; ++k)
      for (int h = 1; h <= 15; ++h)
        v += LowPass(h, hc) / h * std::sin(2.0 * Pi * h * cycles[k] * i / loop + h * phases[k]);
    w[i] = env * v;
  }
  return MakeSample("qx lead saws", w, 44, attack, loop);
}

// Bell: a sine with bright, partly inharmonic partials that have died away exactly when the
// steady last cycle begins.
ModSample BellSample() {
  const int cycle = 32;
  const size_t body = 8192;
  const double rate = RateAt(NoteC2 + 9); // designed at A-2
  const double end = body / rate;
  auto decayTo = [&](double t, double tau, double floor) {
    double e = std::exp(-t / tau), eEnd = std::exp(-end / tau);
    return floor + (1.0 - floor) * (e - eEnd) / (1.0 - eEnd);
  };
  std::vector<double> w(body + cycle);
  for (size_t i = 0; i < w.size(); ++i) {
    double t = std::min(end, i / rate);
    double x = 2.0 * Pi * static_cast<double>(i) / cycle;
    double v = decayTo(t, 0.35, 0.3) * std::sin(x) +
               0.45 * decayTo(t, 0.18, 0.0) * std::sin(2 * x) +
               0.35 * decayTo(t, 0.05, 0.0) * std::sin(3.76 * x) +
               0.18 * decayTo(t, 0.025, 0.0) * std::sin(6.27 * x);
    w[i] = std::min(1.0, i / 24.0) * v;
  }
  return MakeSample("qx bell", w, 44, body, cycle);
}

// Pad: a whole triad in one sample (just intonation, so every voice has a whole number of
// cycles in the loop), each voice two soft saws one cycle apart for a slow chorus.
ModSample PadSample(bool minor) {
  const size_t loop = 3840, attack = loop / 2; // 60 cycles of the root at 64 samples a cycle
  const double third = minor ? 72.0 : 75.0;
  const double voices[4][2] = {{60.0, 1.0}, {third, 0.75}, {90.0, 0.75}, {120.0, 0.45}};
  std::vector<double> w(attack + loop);
  for (size_t i = 0; i < w.size(); ++i) {
    double t = std::min(1.0, static_cast<double>(i) / attack);
    double env = t * t * (3.0 - 2.0 * t);
    double v = 0.0;
    for (const auto& voice : voices)
      for (double c : {voice[0], voice[0] + 1.0})
        for (int h = 1; h * (c + 1.0) < 0.25 * loop; ++h)
          v += voice[1] / std::pow(h, 1.7) * std::sin(2.0 * Pi * h * c * i / loop + 0.7 * h * c);
    w[i] = env * v;
  }
  return MakeSample(minor ? "qx pad minor" : "qx pad major", w, 32, attack, loop);
}

void MakeInstruments(ModSong& song) {
  const double drumRate = RateAt(NoteC3), metalRate = RateAt(NoteA3);
  std::vector<double> kick = KickWave(drumRate), snare = SnareWave(drumRate);
  std::vector<double> both(std::max(kick.size(), snare.size()), 0.0);
  for (size_t i = 0; i < both.size(); ++i)
    both[i] = (i < kick.size() ? kick[i] : 0.0) + 0.85 * (i < snare.size() ? snare[i] : 0.0);
  auto& s = song.Samples;
  s[Kick - 1] = MakeSample("qx kick", kick, 64);
  s[Snare - 1] = MakeSample("qx snare", snare, 56);
  s[KickSnare - 1] = MakeSample("qx kick+snare", both, 64);
  s[HatClosed - 1] =
      MakeSample("qx hat closed", MetalWave(metalRate, 0.06, 0.016, 0x48415431, 0.5), 32);
  s[HatOpen - 1] = MakeSample("qx hat open", MetalWave(metalRate, 0.32, 0.09, 0x48415432, 0.5), 26);
  s[Crash - 1] = MakeSample("qx crash", MetalWave(metalRate, 1.1, 0.35, 0x43524153, 0.8), 40);
  s[Riser - 1] = MakeSample("qx riser", RiserWave(8192), 40, 0, 8192);
  s[Bass - 1] = BassSample();
  s[Arp - 1] = ArpSample();
  s[Lead - 1] = LeadSample();
  s[Bell - 1] = BellSample();
  s[PadMinor - 1] = PadSample(true);
  s[PadMajor - 1] = PadSample(false);
  // The downbeat of a new section: a kick under a short crash, at the crash's rate.
  std::vector<double> hit = MetalWave(metalRate, 0.5, 0.3, 0x43524154, 0.8),
                      kickHigh = KickWave(metalRate);
  for (size_t i = 0; i < hit.size(); ++i)
    hit[i] = 0.55 * hit[i] + (i < kickHigh.size() ? kickHigh[i] : 0.0);
  s[KickCrash - 1] = MakeSample("qx kick+crash", hit, 64);
  s[14].Name = "QX! party anthem";
  s[15].Name = "every sound from code";
}

// ---------------------------------------------------------------------------------------------
// Score notation
//
// A track is 64 whitespace-separated cells (a '|' between bars is ignored).  A cell is
//   .            nothing
//   -            nothing, and the arpeggio stops sounding
//   C-3 / G#2    a note with the track's instrument;  ~C-3 the same without an instrument
//                (the channel keeps its volume; with 3xx the slide target)
//   K S X H O C  kick, snare, kick+snare, closed hat, open hat, crash (each at its own note)
//   Y            kick+crash
//   b B f        bass on the bar's chord: root low, root an octave up, fifth
//   a ~a         the bar's chord as an arpeggio (the effect fills the rows while it sounds)
//   p            the bar's chord on the pad (minor or major pad)
// optionally followed by ,EXY: effect E, parameter XY (three hex digits).

struct Chord {
  int Root = 0; // pitch class, C = 0
  bool Minor = false;
};

Chord ParseChord(std::string_view name) {
  static const int Classes[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
  if (name.empty() || name[0] < 'A' || name[0] > 'G') Fail("bad chord " + std::string(name));
  Chord c;
  c.Root = Classes[name[0] - 'A'];
  size_t i = 1;
  if (i < name.size() && name[i] == '#') c.Root = (c.Root + 1) % 12, ++i;
  if (i < name.size() && name[i] == 'm') c.Minor = true, ++i;
  if (i != name.size()) Fail("bad chord " + std::string(name));
  return c;
}

int BassLow(const Chord& c) {
  return c.Root >= 4 ? c.Root : c.Root + 12;
} // E-1 .. D#2
int ChordBase(const Chord& c) {
  return c.Root >= 4 ? c.Root + 12 : c.Root + 24;
} // E-2 .. D#3

int ParseNote(std::string_view s) {
  static const int Classes[7] = {9, 11, 0, 2, 4, 5, 7};
  if (s.size() != 3 || s[0] < 'A' || s[0] > 'G' || (s[1] != '-' && s[1] != '#') || s[2] < '1' ||
      s[2] > '3')
    Fail("bad note " + std::string(s));
  int n = (s[2] - '1') * 12 + Classes[s[0] - 'A'] + (s[1] == '#' ? 1 : 0);
  if (n > 35) Fail("note above B-3: " + std::string(s));
  return n;
}

struct PatternScore {
  const char* Chords; // four chord names, one a bar
  const char* Tracks[ModChannels];
  Instrument Voices[ModChannels]; // each track's instrument for plain notes
};

void PutTrack(ModPattern& pattern, int channel, const Chord (&chords)[4], Instrument voice,
              const char* text) {
  std::istringstream in(text);
  std::string cell;
  int row = 0;
  bool arpSounding = false;
  while (in >> cell) {
    if (cell == "|") continue;
    if (row >= ModRows) Fail("track longer than 64 rows: " + std::string(text));
    const Chord& chord = chords[row / 16];
    ModCell out;
    std::string head = cell, effect;
    if (size_t comma = cell.find(','); comma != std::string::npos) {
      head = cell.substr(0, comma);
      effect = cell.substr(comma + 1);
      if (effect.size() != 3) Fail("bad effect " + cell);
      unsigned long v = std::strtoul(effect.c_str(), nullptr, 16);
      out.Effect = static_cast<uint8_t>(v >> 8);
      out.Param = static_cast<uint8_t>(v & 0xFF);
    }
    bool withInstrument = true;
    if (!head.empty() && head[0] == '~') withInstrument = false, head.erase(0, 1);
    int sample = voice;
    if (head.empty() || head == ".") {
      sample = 0;
    } else if (head == "-") {
      sample = 0;
      arpSounding = false;
    } else if (head == "K" || head == "S" || head == "X") {
      sample = head == "K" ? Kick : head == "S" ? Snare : KickSnare;
      out.Note = NoteC3;
    } else if (head == "H" || head == "O" || head == "C" || head == "Y") {
      sample = head == "H" ? HatClosed : head == "O" ? HatOpen : head == "C" ? Crash : KickCrash;
      out.Note = NoteA3;
    } else if (head == "b" || head == "B" || head == "f") {
      sample = Bass;
      out.Note = BassLow(chord) + (head == "B" ? 12 : head == "f" ? 7 : 0);
    } else if (head == "a") {
      sample = Arp;
      out.Note = ChordBase(chord);
      arpSounding = true;
    } else if (head == "p") {
      sample = chord.Minor ? PadMinor : PadMajor;
      out.Note = ChordBase(chord);
    } else {
      out.Note = ParseNote(head);
    }
    if (out.Note < 0) sample = 0;
    out.Sample = withInstrument ? static_cast<uint8_t>(sample) : 0;
    if (out.Effect == 0xC && out.Param == 0) arpSounding = false;
    if (arpSounding && effect.empty()) {
      out.Effect = 0;
      out.Param = chord.Minor ? 0x37 : 0x47;
    }
    pattern.Rows[row][channel] = out;
    ++row;
  }
  if (row != ModRows) Fail("track shorter than 64 rows: " + std::string(text));
}

// A noise sweep from `note` at `fromRow` rising to about `targetPeriod` by `toRow`: portamento
// up on alternate rows, the volume stepping from vol0 to vol1 on the others; silence after.
void PutRiser(ModPattern& pattern, int channel, int fromRow, int toRow, int note, int targetPeriod,
              int vol0, int vol1) {
  int slideRows = (toRow - fromRow + 1) / 2;
  int speed = (ModPeriod(note) - targetPeriod) / (slideRows * 5);
  if (speed < 1 || ModPeriod(note) - speed * slideRows * 5 < 113) Fail("riser out of range");
  for (int r = fromRow; r <= toRow; ++r) {
    ModCell& c = pattern.Rows[r][channel];
    if (c.Note >= 0 || c.Effect || c.Param) Fail("riser over a used cell");
    int step = r - fromRow;
    if (step == 0) {
      c = {note, Riser, 0xC, static_cast<uint8_t>(vol0)};
    } else if (step % 2) {
      c.Effect = 0x1;
      c.Param = static_cast<uint8_t>(speed);
    } else {
      c.Effect = 0xC;
      c.Param = static_cast<uint8_t>(vol0 + (vol1 - vol0) * step / (toRow - fromRow));
    }
  }
  if (toRow + 1 < ModRows) {
    ModCell& after = pattern.Rows[toRow + 1][channel];
    if (after.Note < 0 && !after.Effect && !after.Param) after.Effect = 0xC;
  }
}

// Copies `from` onto `to` `delay` rows later at volume `volume`: the echo of a melody.
void PutEcho(ModPattern& pattern, int from, int to, int delay, int volume) {
  for (int r = 0; r + delay < ModRows; ++r) {
    const ModCell& src = pattern.Rows[r][from];
    ModCell& dst = pattern.Rows[r + delay][to];
    if (src.Note >= 0)
      dst = {src.Note, src.Sample, 0xC, static_cast<uint8_t>(volume)};
    else if (src.Effect == 0x4)
      dst = src;
  }
}

// ---------------------------------------------------------------------------------------------
// The score

// Drum bars.
#define GROOVE "K . H . X . H . K . H . X . H . "
#define GROOVE_CRASH "Y . . . X . H . K . H . X . H . "
#define GROOVE_GHOST "K . H . X . H . K . H . X . H H,C18 "
#define FILL "K . H . X . H . K . S,C28 . X S,C30 S,C38 S "
#define OPEN "K . O . X . O . K . O . X . O . "
#define OPEN_CRASH "Y . . . X . O . K . O . X . O . "
#define OPEN_KICK "K . O . X . O . K . O K X . O H,C20 "
#define REST ". . . . . . . . . . . . . . . . "
// Bass bars.
#define OCTAVES "b . B . b . B . b . B . b . B . "
#define OCTAVES_TURN "b . B . b . B . b . B . f . B b "
#define PUMP "b . B b . b B . b . B b . b B . "
// Arpeggio bars.
#define GATE "a . . a . . a . a . . a . . a . "
#define EIGHTHS "a . a . a . a . a . a . a . a . "
// The hook, bars 1 to 3 of theme A, and its answer.
#define HOOK_1 "E-3 . . E-3 . . D-3 . C-3 . D-3 . E-3 . ,462 ,462 "
#define HOOK_2 "C-3 . . C-3 . . A-2 . C-3 . ,462 ,462 F-3 . E-3 . "
#define HOOK_3 "G-3 . . G-3 . . F-3 . E-3 . D-3 . E-3 . ,462 ,462 "
#define HOOK_4 "D-3 . ,462 ,462 ,462 ,462 B-2 . D-3 . ,462 ,462 ~E-3,308 ,462 ,462 ,462 "
#define ANSWER_1 "E-3 . . E-3 . . D-3 . C-3 . D-3 . E-3 . G-3 . "
#define ANSWER_2 "A-3 . ,462 ,462 ,462 ,462 G-3 . F-3 . ,462 ,462 E-3 . C-3 . "
#define ANSWER_3 "D-3 . . D-3 . . E-3 . D-3 . ,462 ,462 B-2 . G-2 . "

const PatternScore Score[] = {
    // 0: intro. Pad and bell, the arpeggio fading in, hats and a snare roll, a riser.
    {"Am F C G",
     {REST REST ". . H,C10 . . . H,C14 . . . H,C18 . . . H,C1C . "
                ". . H,C20 . . . H,C24 . . . H,C28 . S,C18 S,C20 S,C28 S,C30",
      "p,C10 . . . . . . . . . . . . . . ,A0A p,C18 . . . . . . . . . . . . . . ,A0A "
      "p,C20 . . . . . . . . . . . . . . ,A0A p,C28 . . . . . . . . . . . . . . .",
      ",C00 . . . . . . . . . . . . . . . a,C10 . . ~a . . ~a . ~a . . ~a . . ~a . "
      "a,C18 . . ~a . . ~a . ~a . . ~a . . ~a . a,C20 . . ~a . . ~a . ~a . . ~a . . ~a .",
      "E-3,C20 . . E-3,C20 . . D-3,C20 . C-3,C20 . . . . . . . "
      "C-3,C1C . . C-3,C1C . . A-2,C1C . C-3,C18 . . . . . . . " REST REST},
     {Kick, Bass, Arp, Bell}},
    // 1: groove. Drums, bass and arpeggio; a crash, the pad, a riser into the theme.
    {"Am F C G",
     {GROOVE GROOVE GROOVE FILL, OCTAVES OCTAVES OCTAVES OCTAVES_TURN, GATE GATE GATE GATE,
      "C . . . . . . . . . . . . . . . p,C18 . . . . . . . . . . . . . . ,A0A "
      "p,C18 . . . . . . . . . . . . . . ,A0A " REST},
     {Kick, Bass, Arp, Lead}},
    // 2: theme A, the hook.
    {"Am F C G",
     {GROOVE_CRASH GROOVE_GHOST GROOVE GROOVE_GHOST, OCTAVES OCTAVES OCTAVES OCTAVES_TURN,
      GATE GATE GATE GATE, HOOK_1 HOOK_2 HOOK_3 HOOK_4},
     {Kick, Bass, Arp, Lead}},
    // 3: theme A, the answer, ending on the dominant.
    {"Am F G E",
     {GROOVE GROOVE_GHOST GROOVE FILL, OCTAVES OCTAVES OCTAVES OCTAVES_TURN, GATE GATE GATE GATE,
      ANSWER_1 ANSWER_2 ANSWER_3
      "B-2 . ,462 ,462 ,462 ,462 ,462 ,462 G#2 . ,462 ,462 ,462 ,462 ,462 ,462"},
     {Kick, Bass, Arp, Lead}},
    // 4: theme B, the lift: open hats, a pumping bass, longer notes.
    {"F G Em Am",
     {OPEN OPEN_KICK OPEN OPEN_KICK, PUMP PUMP PUMP OCTAVES_TURN, GATE GATE GATE GATE,
      "A-2 . C-3 . F-3 . . ,462 ,462 ,462 ,462 ,462 E-3 . F-3 . "
      "G-3 . . ,462 ,462 ,462 ,462 ,462 F-3 . D-3 . B-2 . D-3 . "
      "B-2 . E-3 . G-3 . . ,462 ,462 ,462 ,462 ,462 D-3 . E-3 . "
      "C-3 . . ,462 ,462 ,462 ,462 ,462 B-2 . A-2 . ,462 ,462 ,462 ,462"},
     {Kick, Bass, Arp, Lead}},
    // 5: theme B again, climbing to the top and resolving the suspension; a fall into the break.
    {"F G E E",
     {OPEN OPEN_KICK OPEN "K . O . X . O . X . X,C30 . X,C34 X,C38 X,C3C X",
      PUMP PUMP PUMP "b . B . b . B . b B b B b B b B", GATE GATE GATE GATE,
      "A-2 . C-3 . F-3 . . ,462 ,462 ,462 ,462 ,462 G-3 . A-3 . "
      "~G-3,30C ,462 ,462 ,462 ,462 ,462 D-3 . G-3 . A-3 . ,462 ,462 ,462 ,462 "
      "~G#3,308 ,462 ,462 ,462 ,462 ,462 E-3 . B-2 . E-3 . G#3 . A-3 . "
      "G#3 . . ,462 ,462 ,462 ,462 ,462 ,462 ,462 ,462 ,462 ,203 ,203 ,203 ,203"},
     {Kick, Bass, Arp, Lead}},
    // 6: break. A crash, then pads; the bass on long notes; the hook on the bell, echoed.
    {"Am F C G",
     {"C . . . . . . . . . . . . . . . p,C20 . . . . . . . . . . . . . . ,A0A "
      "p,C20 . . . . . . . . . . . . . . ,A0A p,C20 . . . . . . . . . . . . . . .",
      "b . . . . . . . . . . ,A08 b . B ,A08 b . . . . . . . . . . ,A08 b . B ,A08 "
      "b . . . . . . . . . . ,A08 b . B ,A08 b . . . . . . . . . . ,A08 b . B .",
      REST REST REST REST,
      "E-3 . . E-3 . . D-3 . C-3 . D-3 . E-3 . . . " HOOK_2
      "G-3 . . G-3 . . F-3 . E-3 . D-3 . E-3 . . . "
      "D-3 . . . . . B-2 . D-3 . . . . . . ."},
     {Kick, Bass, Bell, Bell}},
    // 7: build on the dominant: the snare speeding up, sixteenth bass, a long riser, one beat
    // of silence.
    {"F G E E",
     {"X . . . X . . . X . . . X . . . X . X . X . X . X . X . X . X . "
      "S,C18 S,C18 S,C1C S,C1C S,C20 S,C20 S,C24 S,C24 S,C28 S,C28 S,C2C S,C2C S,C30 S,C30 "
      "S,C34 S,C34 X,C38 S,C38 S,C3A S,C3A X,C3C S,C3C S,C3E S,C3E X S S S . . . .",
      OCTAVES OCTAVES "b b b b b b b b b b b b b b b b b b b b b b b b b b b b ,C00 . . .",
      GATE GATE GATE "a . . a . . a . a . . a ,C00 . . .", REST REST REST REST},
     {Kick, Bass, Arp, Lead}},
    // 8: finale, theme A with open hats and eighth-note arpeggios.
    {"Am F C G",
     {OPEN_CRASH OPEN_KICK OPEN OPEN_KICK, PUMP PUMP PUMP OCTAVES_TURN,
      EIGHTHS EIGHTHS EIGHTHS EIGHTHS,
      HOOK_1 HOOK_2 HOOK_3 "D-3 . ,462 ,462 B-2 . D-3 . G-3 . ,462 ,462 ~E-3,30A ,462 ,462 ,462"},
     {Kick, Bass, Arp, Lead}},
    // 9: finale, the answer; the last bar stops the drums and fades on the dominant, back into
    // the intro.
    {"Am F G E",
     {OPEN OPEN_KICK OPEN "K . O . X . O . X . . . . . . .",
      PUMP PUMP PUMP "b . B . b . B . b . ,A02 . ,A02 . ,A02 .",
      EIGHTHS EIGHTHS EIGHTHS "a . a . a . a . a,C20 . . . a,C10 . . .",
      ANSWER_1 ANSWER_2 ANSWER_3
      "B-2 . ,462 ,462 ,462 ,462 ,462 ,462 G#2 . ,462 ,A02 ,A02 ,A02 ,A02 ,A02"},
     {Kick, Bass, Arp, Lead}},
};

ModSong Compose() {
  ModSong song;
  song.Name = "qx party anthem";
  MakeInstruments(song);
  for (const PatternScore& score : Score) {
    Chord chords[4];
    std::istringstream names(score.Chords);
    for (Chord& c : chords) {
      std::string name;
      if (!(names >> name)) Fail("fewer than four chords");
      c = ParseChord(name);
    }
    ModPattern pattern;
    for (int ch = 0; ch < ModChannels; ++ch)
      PutTrack(pattern, ch, chords, score.Voices[ch], score.Tracks[ch]);
    song.Patterns.push_back(pattern);
  }
  // The risers and the echo, laid over the written tracks.
  PutRiser(song.Patterns[0], 3, 32, 59, NoteC1, 170, 0x04, 0x24);
  PutRiser(song.Patterns[1], 3, 48, 63, NoteC2, 160, 0x10, 0x30);
  PutRiser(song.Patterns[7], 3, 0, 59, NoteC1, 150, 0x04, 0x30);
  PutEcho(song.Patterns[6], 3, 2, 3, 0x14);
  for (size_t i = 0; i < song.Patterns.size(); ++i) song.Orders.push_back(static_cast<uint8_t>(i));
  return song;
}

} // namespace

int main(int argc, char** argv) {
  const char* output = argc > 1 ? argv[1] : "data/music.dat";
  std::string error;
  std::vector<uint8_t> module = WriteMod(Compose(), error);
  if (module.empty()) Fail(error);
  if (!WriteWholeFile(output, module)) Fail(std::string("cannot write ") + output);
  return 0;
}

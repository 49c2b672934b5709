// Compares two renders of the same music: their lengths, levels and loudness envelopes (RMS in
// 100 ms windows).  Exits with 1 when the lengths differ by more than `TOLERANCE` seconds or
// the envelopes do not follow each other (correlation below 0.9).
//
//   wav_compare A.wav B.wav [TOLERANCE]
#include "common/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Splits the audio into back-to-back windows and takes one RMS per window over all channels
// together. At 48000 Hz a window of 0.1 is 4800 frames; a shorter remainder at the end is dropped.
std::vector<double> Envelope(const WavAudio& wav, double window) {
  size_t frames = wav.Samples.size() / wav.Channels;
  size_t step = static_cast<size_t>(window * wav.Rate);
  std::vector<double> env;
  for (size_t start = 0; start + step <= frames; start += step) {
    double sum = 0.0;
    for (size_t f = start; f < start + step; ++f)
      for (int c = 0; c < wav.Channels; ++c) {
        double v = wav.Samples[f * wav.Channels + c];
        sum += v * v;
      }
    env.push_back(std::sqrt(sum / (step * wav.Channels)));
  }
  return env;
}

// The floor of 1e-9 keeps the logarithm finite, so digital silence reads as -180 dB.
double Db(double v) {
  return 20.0 * std::log10(std::max(v, 1e-9));
}

void Describe(const char* name, const WavAudio& wav) {
  double peak = 0.0, sum = 0.0;
  for (float v : wav.Samples) {
    peak = std::max(peak, static_cast<double>(std::fabs(v)));
    sum += static_cast<double>(v) * v;
  }
  std::printf("%s: %.3f s, %d Hz, %d channels, peak %.2f dBFS, RMS %.2f dBFS\n", name,
              wav.Seconds(), wav.Rate, wav.Channels, Db(peak),
              Db(std::sqrt(sum / std::max<size_t>(1, wav.Samples.size()))));
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wav_compare A.wav B.wav [TOLERANCE]\n");
    return 2;
  }
  // Status 2 marks usage and read errors, leaving 1 for renders that differ.
  double tolerance = argc > 3 ? std::atof(argv[3]) : 0.15;
  std::string error;
  WavAudio a = ReadWav(argv[1], error);
  if (!error.empty()) {
    std::fprintf(stderr, "wav_compare: %s\n", error.c_str());
    return 2;
  }
  WavAudio b = ReadWav(argv[2], error);
  if (!error.empty()) {
    std::fprintf(stderr, "wav_compare: %s\n", error.c_str());
    return 2;
  }
  Describe(argv[1], a);
  Describe(argv[2], b);

  std::vector<double> ea = Envelope(a, 0.1), eb = Envelope(b, 0.1);
  // Only the windows both files have are compared; extra length counts through lengthDiff alone.
  size_t n = std::min(ea.size(), eb.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += ea[i], mb += eb[i];
  ma /= n, mb /= n;
  // Positive gain means B is louder: means of 0.1 and 0.2 give about +6.02 dB.
  double sab = 0, saa = 0, sbb = 0, gain = Db(mb) - Db(ma), worst = 0.0;
  size_t worstAt = 0;
  for (size_t i = 0; i < n; ++i) {
    sab += (ea[i] - ma) * (eb[i] - mb);
    saa += (ea[i] - ma) * (ea[i] - ma);
    sbb += (eb[i] - mb) * (eb[i] - mb);
    // Skips windows where both files are at or below -50 dB, since tiny differences there become
    // large in decibels.
    if (Db(ea[i]) > -50.0 || Db(eb[i]) > -50.0) {
      // Removing the overall gain leaves only local deviation: +8 dB in a window against a gain of
      // +6 dB counts as 2.
      double d = std::fabs(Db(eb[i]) - Db(ea[i]) - gain);
      if (d > worst) worst = d, worstAt = i;
    }
  }
  // Pearson correlation ignores a constant volume factor, so it judges shape and not loudness.
  double correlation = sab / std::sqrt(saa * sbb);
  double lengthDiff = std::fabs(a.Seconds() - b.Seconds());
  std::printf("length difference %.3f s, level difference %.2f dB, envelope correlation %.4f, "
              "largest envelope deviation %.2f dB at %.1f s\n",
              lengthDiff, gain, correlation, worst, worstAt * 0.1);
  // The gain and the worst deviation are only printed and do not affect the verdict.
  bool same = lengthDiff <= tolerance && correlation >= 0.9;
  std::printf("%s\n", same ? "renders agree" : "renders DIFFER");
  return same ? 0 : 1;
}

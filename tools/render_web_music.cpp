// Renders the show's music for the page: one pass of the module through the show's own sound
// system (as intro-capture --wav mixes it) at 48 kHz, plus the seam where the next pass begins
// while the previous pass still rings, encoded as Ogg Opus; and music.json, which says what it
// was rendered from and where its loop is.  Played from the start and looped from the seam's
// end to the end, it is the sound system's endless stream.
//
//   render_web_music DATA_DIR OUT_DIR
//
// DATA_DIR holds music.dat; OUT_DIR receives music.opus and music.json.  The output is the
// same on every run (bit-exact encoder and muxer).
#include "hosts/common/posix_host.h"
#include "music/sound_options.h"
#include "music/sound_settings.h"
#include "music/sound_system.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Rate = 48000;
constexpr int BitRate = 96000;

// The sound system's host here: the output is this program, which asks for the sound itself.
class RenderHost : public PosixHost {
public:
  uint64_t NowMs() override { return 0; }
  void Wait(unsigned) override {}
  void WaitUntil(uint64_t) override {}
  bool PaceAnimation() override { return false; }
  bool KeyPending() override { return false; }
  void DiscardKeys() override {}
  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override {
    Params = params;
    Callback = callback;
    User = user;
    return true;
  }
  void AudioClose() override { Callback = nullptr; }
  void EndShow(int code) override {
    std::fprintf(stderr, "render_web_music: the sound system failed (%d)\n", code);
    std::exit(1);
  }
  // `frames` stereo 16-bit frames of the stream.
  void Render(std::vector<int16_t>& out, size_t frames) {
    size_t at = out.size();
    out.resize(at + frames * 2);
    Callback(User, reinterpret_cast<uint8_t*>(out.data() + at), static_cast<int>(frames * 4));
  }
  AudioParams Params;
  AudioCallback Callback = nullptr;
  void* User = nullptr;
};

// FNV-1a, 64 bits: the module's identity, as the page computes it.
std::string Fingerprint(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool SameFrames(const std::vector<int16_t>& pcm, size_t a, size_t b, size_t frames) {
  return std::memcmp(pcm.data() + a * 2, pcm.data() + b * 2, frames * 4) == 0;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "render_web_music: %s\n", what.c_str());
  return 1;
}

// Encodes `frames` stereo frames of `pcm` as Ogg Opus into `path`.
bool EncodeOpus(const std::vector<int16_t>& pcm, size_t frames, const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libopus");
  if (!codec) return false;
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "ogg", path.c_str()) < 0) return false;
  format->flags |= AVFMT_FLAG_BITEXACT;
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  encoder->sample_rate = Rate;
  encoder->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&encoder->ch_layout, 2);
  encoder->time_base = AVRational{1, Rate};
  encoder->bit_rate = BitRate;
  encoder->flags |= AV_CODEC_FLAG_BITEXACT;
  if (avcodec_open2(encoder, codec, nullptr) < 0) return false;
  AVStream* stream = avformat_new_stream(format, nullptr);
  avcodec_parameters_from_context(stream->codecpar, encoder);
  stream->time_base = encoder->time_base;
  if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "serial_offset", "0", 0);
  if (avformat_write_header(format, &options) < 0) return false;
  av_dict_free(&options);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  auto drain = [&]() {
    while (avcodec_receive_packet(encoder, packet) == 0) {
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) ok = false;
    }
  };
  size_t step = static_cast<size_t>(encoder->frame_size);
  for (size_t at = 0; at < frames && ok; at += step) {
    size_t count = std::min(step, frames - at);
    frame->nb_samples = static_cast<int>(count);
    frame->format = encoder->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
    frame->sample_rate = Rate;
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    std::memcpy(frame->data[0], pcm.data() + at * 2, count * 4);
    frame->pts = static_cast<int64_t>(at);
    if (avcodec_send_frame(encoder, frame) < 0) ok = false;
    av_frame_unref(frame);
    drain();
  }
  avcodec_send_frame(encoder, nullptr);
  drain();
  if (av_write_trailer(format) < 0) ok = false;
  avio_closep(&format->pb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
  return ok;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_web_music DATA_DIR OUT_DIR\n");
    return 2;
  }
  std::string out = argv[2];
  if (out[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return Fail("no working directory");
    out = std::string(cwd) + "/" + out;
  }
  if (chdir(argv[1]) != 0) return Fail(std::string("cannot enter ") + argv[1]);
  std::ifstream moduleFile("music.dat", std::ios::binary);
  std::vector<uint8_t> module((std::istreambuf_iterator<char>(moduleFile)), {});
  if (module.empty()) return Fail("cannot read music.dat");

  RenderHost host;
  TheHost = &host;
  SoundSetDefaults();
  SoundSettings.MixingRate = Rate;
  SoundInit();
  SoundModule* playing = SoundPlayModule("music.dat", 0);
  if (!host.Callback || host.Params.Rate != Rate || host.Params.Channels != 2 ||
      host.Params.Format != AudioFormat::S16)
    return Fail("the sound system did not open a 48 kHz 16-bit stereo output");

  // Up to the first return to the song's start, in milliseconds, then two more passes.
  std::vector<int16_t> pcm;
  SoundPlayerPosition position{};
  while (SoundGetPlayerPosition(position) && position.Loops == 0 && pcm.size() < 2u * Rate * 900)
    host.Render(pcm, Rate / 1000);
  size_t estimate = pcm.size() / 2;
  host.Render(pcm, estimate * 2 + Rate);
  SoundStopModule(playing);
  SoundClose();

  // The pass: the shift, near the estimate, after which the stream repeats (the seam aside).
  constexpr size_t Margin = Rate / 10;
  size_t pass = 0;
  for (size_t p = estimate - Rate / 100; p <= estimate + Rate / 100 && !pass; ++p)
    if (SameFrames(pcm, Margin, p + Margin, p - Margin)) pass = p;
  if (!pass) return Fail("the music does not repeat");
  // The seam: the first frames of the second pass that differ from the first's.
  size_t seam = 0;
  for (size_t i = 0; i < Margin; ++i)
    if (!SameFrames(pcm, i, pass + i, 1)) seam = i + 1;
  // Every later pass is the second one.
  if (!SameFrames(pcm, pass, 2 * pass, pass)) return Fail("the third pass differs from the second");

  size_t frames = pass + seam;
  if (!EncodeOpus(pcm, frames, out + "/music.opus"))
    return Fail("cannot encode " + out + "/music.opus");
  std::ofstream info(out + "/music.json");
  info << "{\"module\": \"" << Fingerprint(module) << "\", \"rate\": " << Rate
       << ", \"frames\": " << frames << ", \"loopStart\": " << seam << ", \"loopEnd\": " << frames
       << "}\n";
  if (!info.good()) return Fail("cannot write " + out + "/music.json");
  std::printf("pass %zu frames (%.3f s), seam %zu frames\n", pass, pass / double(Rate), seam);
  return 0;
}

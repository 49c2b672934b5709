#include "hosts/video/video_recorder.h"

#include "hosts/video/intra_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Choice {
  const char* Extension;
  const char* Muxer;
  const char* VideoEncoder;
  const char* VideoName;
  AVPixelFormat PixelFormat;
  const char* AudioEncoder;
  const char* AudioName;
  int AudioRate; // 0: the input's rate where the codec takes it
  int64_t AudioBitRate;
};

// 0xAARRGGBB in memory on a little-endian machine is B, G, R, A: FFmpeg's "bgr0" when the
// alpha byte is ignored.
const Choice Choices[] = {
    {".mp4", "mp4", "libx264", "H.264", AV_PIX_FMT_YUV420P, "aac", "AAC", 0, 192000},
    {".webm", "webm", "libvpx-vp9", "VP9", AV_PIX_FMT_YUV420P, "libopus", "Opus", 48000, 160000},
    {".mkv", "matroska", "ffv1", "FFV1", AV_PIX_FMT_0RGB32, "flac", "FLAC", 0, 0},
};

const Choice* ChoiceFor(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string ext = path.substr(dot);
  for (const Choice& c : Choices)
    if (strcasecmp(ext.c_str(), c.Extension) == 0) return &c;
  return nullptr;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The codec's rate nearest to `rate` from above (or its highest), `rate` itself when it takes
// any rate.
int PickRate(const AVCodec* codec, int rate) {
  if (!codec->supported_samplerates) return rate;
  int best = 0, highest = 0;
  for (const int* r = codec->supported_samplerates; *r; ++r) {
    if (*r == rate) return rate;
    highest = std::max(highest, *r);
    if (*r > rate && (best == 0 || *r < best)) best = *r;
  }
  return best ? best : highest;
}

AVSampleFormat PickSampleFormat(const AVCodec* codec, AVSampleFormat preferred) {
  if (!codec->sample_fmts) return preferred;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == preferred) return preferred;
  return codec->sample_fmts[0];
}

} // namespace

struct VideoRecorder::Impl {
  RecorderSettings S;
  const Choice* C = nullptr;
  std::string Error;
  std::string Temp;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Video = nullptr;
  AVCodecContext* Audio = nullptr;
  AVStream* VideoStream = nullptr;
  AVStream* AudioStream = nullptr;
  AVFrame* Picture = nullptr;
  AVPacket* Packet = nullptr;
  SwsContext* Sws = nullptr;
  SwrContext* Swr = nullptr;
  AVAudioFifo* Fifo = nullptr;
  int AudioFrameSize = 0;
  int InFrameBytes = 0;
  std::vector<uint8_t> Carry;  // bytes of a sample frame not yet whole
  std::vector<uint8_t> Signed; // S8 input turned into U8
  uint8_t** Converted = nullptr;
  int ConvertedCapacity = 0;
  int64_t Frames = 0;
  int64_t SamplesIn = 0;
  int64_t AudioPts = 0;
  bool Opened = false;
  // Intra-only video is encoded on several threads; Video then only describes the stream.
  std::unique_ptr<IntraEncoderPool> Pool;

  ~Impl() { Close(true); }

  bool Fail(std::string message) {
    if (Error.empty()) Error = std::move(message);
    Close(true);
    return false;
  }
  bool WriteFailed(int code) { return Fail("cannot write " + S.Path + ": " + AvError(code)); }

  void Close(bool removeTemp) {
    if (Format) {
      if (Format->pb) avio_closep(&Format->pb);
      avformat_free_context(Format);
      Format = nullptr;
    }
    Pool.reset();
    avcodec_free_context(&Video);
    avcodec_free_context(&Audio);
    av_frame_free(&Picture);
    av_packet_free(&Packet);
    Pool.reset();
    sws_freeContext(Sws);
    Sws = nullptr;
    swr_free(&Swr);
    if (Fifo) av_audio_fifo_free(Fifo);
    Fifo = nullptr;
    if (Converted) av_freep(&Converted[0]);
    av_freep(&Converted);
    ConvertedCapacity = 0;
    if (removeTemp && !Temp.empty()) ::unlink(Temp.c_str());
    Temp.clear();
    Opened = false;
  }

  bool MakeTemp() {
    size_t slash = S.Path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : S.Path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? S.Path : S.Path.substr(slash + 1);
    std::string pattern = dir + "." + base + ".XXXXXX.part";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) return Fail("cannot write " + S.Path + ": " + std::strerror(errno));
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    Temp = name.data();
    return true;
  }

  // A video encoder opened with the recording's settings, or null (OpenStatus tells why).
  AVCodecContext* OpenVideoContext(const AVCodec* codec, int threads) {
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = S.Width;
    c->height = S.Height;
    c->time_base = AVRational{1, FramesPerSecond};
    c->framerate = AVRational{FramesPerSecond, 1};
    c->pix_fmt = C->PixelFormat;
    c->sample_aspect_ratio = AVRational{S.AspectNum, S.AspectDen};
    c->thread_count = threads;
    if (C->PixelFormat == AV_PIX_FMT_YUV420P) {
      c->colorspace = AVCOL_SPC_BT709;
      c->color_primaries = AVCOL_PRI_BT709;
      c->color_trc = AVCOL_TRC_BT709;
      c->color_range = AVCOL_RANGE_MPEG;
    }
    if (Format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (std::strcmp(C->VideoEncoder, "libx264") == 0) {
      // Flat areas and hard edges, many repeated pictures: the fastest preset tuned for
      // animation keeps them well (PSNR above 40 dB) at a few Mbit/s.  Memory grows with
      // every frame on the way (about 16 MB each at 1440x1080): few threads, a short
      // lookahead, no extra frames to keep the threads busy.
      c->gop_size = 4 * FramesPerSecond;
      if (threads == 0) c->thread_count = 6;
      av_dict_set(&options, "preset", "ultrafast", 0);
      av_dict_set(&options, "tune", "animation", 0);
      av_dict_set(&options, "crf", "18", 0);
      av_dict_set(&options, "x264-params", "sync-lookahead=0:rc-lookahead=5", 0);
    } else if (std::strcmp(C->VideoEncoder, "libvpx-vp9") == 0) {
      c->gop_size = 4 * FramesPerSecond;
      c->bit_rate = 0;
      av_dict_set(&options, "crf", "30", 0);
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "tile-columns", "2", 0);
    } else {
      // Every frame a key frame: frames can be encoded side by side, and a repeated picture
      // is its packet again.
      c->gop_size = 1;
      av_dict_set(&options, "level", "3", 0);
      av_dict_set(&options, "coder", "range_def", 0);
      av_dict_set(&options, "slices", "4", 0);
      av_dict_set(&options, "slicecrc", "0", 0);
    }
    OpenStatus = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (OpenStatus < 0) avcodec_free_context(&c);
    return c;
  }
  int OpenStatus = 0;

  bool OpenVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name(C->VideoEncoder);
    if (!codec)
      return Fail(std::string("FFmpeg's libraries have no ") + C->VideoEncoder + " encoder for " +
                  C->VideoName);
    std::string what = std::string("cannot open the ") + C->VideoName + " encoder (" +
                       C->VideoEncoder + ") for " + std::to_string(S.Width) + "x" +
                       std::to_string(S.Height) + ": ";
    bool intra = C->PixelFormat == AV_PIX_FMT_0RGB32;
    Video = OpenVideoContext(codec, intra ? 1 : 0);
    if (!Video) return Fail(what + AvError(OpenStatus));
    if (intra) {
      // Each encoder needs about 170 bytes a pixel: as many as fit in a few hundred MB.
      int64_t fit = 2000000 / (static_cast<int64_t>(S.Width) * S.Height);
      int workers = static_cast<int>(
          std::clamp<int64_t>(std::min<int64_t>(fit, std::thread::hardware_concurrency()), 1, 8));
      Pool = std::make_unique<IntraEncoderPool>();
      bool alike = true;
      bool started = Pool->Start(workers, [&]() -> AVCodecContext* {
        AVCodecContext* c = OpenVideoContext(codec, 1);
        // Every packet must decode with the one stream header.
        if (c && (c->extradata_size != Video->extradata_size ||
                  std::memcmp(c->extradata, Video->extradata,
                              static_cast<size_t>(c->extradata_size)) != 0))
          alike = false;
        return c;
      });
      if (!started) return Fail(what + AvError(OpenStatus));
      if (!alike) Pool.reset(); // encode on the one encoder instead
    }
    VideoStream = avformat_new_stream(Format, nullptr);
    avcodec_parameters_from_context(VideoStream->codecpar, Video);
    VideoStream->time_base = Video->time_base;
    VideoStream->avg_frame_rate = Video->framerate;
    VideoStream->r_frame_rate = Video->framerate;
    VideoStream->sample_aspect_ratio = Video->sample_aspect_ratio;

    Picture = av_frame_alloc();
    Picture->format = C->PixelFormat;
    Picture->width = S.Width;
    Picture->height = S.Height;
    if (av_frame_get_buffer(Picture, 0) < 0) return Fail("out of memory");
    if (C->PixelFormat != AV_PIX_FMT_0RGB32) {
      // Converted in slices on several threads: at 1440x1080 this is most of the work left to
      // the show's thread.
      Sws = sws_alloc_context();
      av_opt_set_int(Sws, "srcw", S.Width, 0);
      av_opt_set_int(Sws, "srch", S.Height, 0);
      av_opt_set_int(Sws, "src_format", AV_PIX_FMT_RGB32, 0);
      av_opt_set_int(Sws, "dstw", S.Width, 0);
      av_opt_set_int(Sws, "dsth", S.Height, 0);
      av_opt_set_int(Sws, "dst_format", C->PixelFormat, 0);
      av_opt_set_int(Sws, "sws_flags", SWS_BICUBIC, 0); // chroma from a 4-tap filter
      av_opt_set_int(Sws, "threads", 4, 0);
      if (sws_init_context(Sws, nullptr, nullptr) < 0) {
        sws_freeContext(Sws);
        Sws = nullptr;
      }
      if (!Sws) return Fail("cannot convert pictures to the video's pixel format");
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(Sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
  }

  bool OpenAudio() {
    const AVCodec* codec = avcodec_find_encoder_by_name(C->AudioEncoder);
    if (!codec)
      return Fail(std::string("FFmpeg's libraries have no ") + C->AudioEncoder + " encoder for " +
                  C->AudioName);
    Audio = avcodec_alloc_context3(codec);
    Audio->sample_rate = C->AudioRate ? C->AudioRate : PickRate(codec, S.AudioRate);
    Audio->sample_fmt = PickSampleFormat(codec, AV_SAMPLE_FMT_S16);
    av_channel_layout_default(&Audio->ch_layout, S.AudioChannels);
    Audio->time_base = AVRational{1, Audio->sample_rate};
    if (C->AudioBitRate) Audio->bit_rate = C->AudioBitRate * S.AudioChannels / 2;
    if (Format->oformat->flags & AVFMT_GLOBALHEADER) Audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(Audio, codec, nullptr);
    if (r < 0)
      return Fail(std::string("cannot open the ") + C->AudioName + " encoder (" + C->AudioEncoder +
                  ") at " + std::to_string(Audio->sample_rate) + " Hz: " + AvError(r));
    AudioFrameSize = Audio->frame_size > 0 ? Audio->frame_size : 4096;
    AudioStream = avformat_new_stream(Format, nullptr);
    avcodec_parameters_from_context(AudioStream->codecpar, Audio);
    AudioStream->time_base = Audio->time_base;

    AVChannelLayout in;
    av_channel_layout_default(&in, S.AudioChannels);
    AVSampleFormat inFormat =
        S.AudioFormat == PcmFormat::S16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
    InFrameBytes = S.AudioFrameBytes();
    r = swr_alloc_set_opts2(&Swr, &Audio->ch_layout, Audio->sample_fmt, Audio->sample_rate, &in,
                            inFormat, S.AudioRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (r < 0 || swr_init(Swr) < 0)
      return Fail("cannot convert the sound for " + std::string(C->AudioName));
    Fifo = av_audio_fifo_alloc(Audio->sample_fmt, S.AudioChannels, 4 * AudioFrameSize);
    if (!Fifo) return Fail("out of memory");
    return true;
  }

  bool Drain(AVCodecContext* codec, AVStream* stream) {
    while (true) {
      int r = avcodec_receive_packet(codec, Packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail(std::string("the encoder failed: ") + AvError(r));
      if (!WritePacket(codec, stream)) return false;
    }
  }

  // Writes Packet (in `codec`'s time base) to `stream`; the packet is consumed.
  bool WritePacket(AVCodecContext* codec, AVStream* stream) {
    av_packet_rescale_ts(Packet, codec->time_base, stream->time_base);
    Packet->stream_index = stream->index;
    int r = av_interleaved_write_frame(Format, Packet);
    return r >= 0 || WriteFailed(r);
  }

  bool WritePoolPacket(AVPacket* packet) {
    av_packet_unref(Packet);
    av_packet_move_ref(Packet, packet);
    return WritePacket(Video, VideoStream);
  }

  bool PoolFailed() { return Fail(Pool->Error().empty() ? Error : Pool->Error()); }

  bool SendPicture() {
    if (Pool) {
      auto write = [this](AVPacket* packet) { return WritePoolPacket(packet); };
      return Pool->Submit(Picture, Frames++, write) || PoolFailed();
    }
    Picture->pts = Frames++;
    int r = avcodec_send_frame(Video, Picture);
    if (r < 0) return Fail(std::string("the video encoder failed: ") + AvError(r));
    return Drain(Video, VideoStream);
  }

  // Encodes `count` samples from the fifo.
  bool EncodeAudio(int count) {
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = count;
    frame->format = Audio->sample_fmt;
    frame->sample_rate = Audio->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &Audio->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) {
      av_frame_free(&frame);
      return Fail("out of memory");
    }
    av_audio_fifo_read(Fifo, reinterpret_cast<void**>(frame->data), count);
    frame->pts = AudioPts;
    AudioPts += count;
    int r = avcodec_send_frame(Audio, frame);
    av_frame_free(&frame);
    if (r < 0) return Fail(std::string("the sound encoder failed: ") + AvError(r));
    return Drain(Audio, AudioStream);
  }

  bool EncodeWholeAudioFrames() {
    while (av_audio_fifo_size(Fifo) >= AudioFrameSize)
      if (!EncodeAudio(AudioFrameSize)) return false;
    return true;
  }

  // Runs `count` input sample frames (null: flush) through the resampler into the fifo.
  bool Resample(const uint8_t* in, int count) {
    int room = swr_get_out_samples(Swr, count);
    if (room <= 0) return true;
    if (room > ConvertedCapacity) {
      if (Converted) av_freep(&Converted[0]);
      av_freep(&Converted);
      if (av_samples_alloc_array_and_samples(&Converted, nullptr, S.AudioChannels, room,
                                             Audio->sample_fmt, 0) < 0)
        return Fail("out of memory");
      ConvertedCapacity = room;
    }
    const uint8_t* planes[1] = {in};
    int out = swr_convert(Swr, Converted, room, in ? planes : nullptr, count);
    if (out < 0) return Fail("cannot convert the sound: " + AvError(out));
    if (out > 0 && av_audio_fifo_write(Fifo, reinterpret_cast<void**>(Converted), out) < out)
      return Fail("out of memory");
    return true;
  }

  bool AddPcm(const uint8_t* pcm, size_t bytes) {
    if (S.AudioFormat == PcmFormat::S8) {
      Signed.assign(pcm, pcm + bytes);
      for (uint8_t& b : Signed) b ^= 0x80;
      pcm = Signed.data();
    }
    int count = static_cast<int>(bytes / static_cast<size_t>(InFrameBytes));
    SamplesIn += count;
    if (!Resample(pcm, count)) return false;
    return EncodeWholeAudioFrames();
  }

  // Appends `count` samples of silence, in the codec's format, to the fifo.
  bool FifoSilence(int count) {
    uint8_t** silence = nullptr;
    if (av_samples_alloc_array_and_samples(&silence, nullptr, S.AudioChannels, count,
                                           Audio->sample_fmt, 0) < 0)
      return Fail("out of memory");
    av_samples_set_silence(silence, 0, count, S.AudioChannels, Audio->sample_fmt);
    int written = av_audio_fifo_write(Fifo, reinterpret_cast<void**>(silence), count);
    av_freep(&silence[0]);
    av_freep(&silence);
    return written == count || Fail("out of memory");
  }

  bool AddSilence(int64_t count) {
    std::vector<uint8_t> zero(static_cast<size_t>(4096 * InFrameBytes), S.AudioSilence());
    while (count > 0) {
      int n = static_cast<int>(std::min<int64_t>(count, 4096));
      if (!AddPcm(zero.data(), static_cast<size_t>(n * InFrameBytes))) return false;
      count -= n;
    }
    return true;
  }
};

VideoRecorder::VideoRecorder() : P(std::make_unique<Impl>()) {}
VideoRecorder::~VideoRecorder() = default;

std::string VideoRecorder::CheckExtension(const std::string& path) {
  if (ChoiceFor(path)) return "";
  return "cannot tell the kind of video from the name " + path +
         ": it must end in .mp4 (H.264 and AAC), .webm (VP9 and Opus) or .mkv (lossless FFV1 "
         "and FLAC)";
}

namespace {

std::string CheckSettings(const RecorderSettings& settings) {
  const Choice* c = ChoiceFor(settings.Path);
  if (!c) return VideoRecorder::CheckExtension(settings.Path);
  std::string size = std::to_string(settings.Width) + "x" + std::to_string(settings.Height);
  if (settings.Width < 16 || settings.Height < 16 || settings.Width > 7680 ||
      settings.Height > 4320)
    return "the picture size " + size + " is outside 16x16 to 7680x4320";
  if (c->PixelFormat == AV_PIX_FMT_YUV420P && (settings.Width % 2 || settings.Height % 2))
    return std::string(c->VideoName) + " needs an even width and height, not " + size;
  if (settings.AudioChannels < 1 || settings.AudioChannels > 2 || settings.AudioRate < 1000 ||
      settings.AudioRate > 192000)
    return "unsupported sound format";
  return "";
}

} // namespace

std::string VideoRecorder::CheckTarget(const RecorderSettings& settings) {
  if (std::string problem = CheckSettings(settings); !problem.empty()) return problem;
  struct stat st;
  if (::stat(settings.Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return "cannot write " + settings.Path + ": " + std::strerror(EISDIR);
  Impl probe;
  probe.S = settings;
  if (!probe.MakeTemp()) return probe.Error;
  ::unlink(probe.Temp.c_str());
  probe.Temp.clear();
  return "";
}

bool VideoRecorder::Open(const RecorderSettings& settings) {
  av_log_set_level(AV_LOG_QUIET); // failures are reported as one line of our own
  Impl& p = *P;
  p.Close(true);
  p.Error.clear();
  p.S = settings;
  p.Frames = p.SamplesIn = p.AudioPts = 0;
  p.Carry.clear();
  p.C = ChoiceFor(settings.Path);
  if (std::string problem = CheckSettings(settings); !problem.empty()) return p.Fail(problem);
  if (!p.MakeTemp()) return false;
  int r = avformat_alloc_output_context2(&p.Format, nullptr, p.C->Muxer, p.Temp.c_str());
  if (r < 0 || !p.Format) return p.Fail(std::string("no ") + p.C->Muxer + " muxer: " + AvError(r));
  p.Packet = av_packet_alloc();
  if (!p.OpenVideo() || !p.OpenAudio()) return false;
  r = avio_open(&p.Format->pb, p.Temp.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return p.WriteFailed(r);
  AVDictionary* options = nullptr;
  if (std::strcmp(p.C->Muxer, "mp4") == 0) av_dict_set(&options, "movflags", "+faststart", 0);
  r = avformat_write_header(p.Format, &options);
  av_dict_free(&options);
  if (r < 0) return p.WriteFailed(r);
  p.Opened = true;
  return true;
}

bool VideoRecorder::AddFrame(const uint32_t* pixels) {
  Impl& p = *P;
  if (!p.Opened) return false;
  if (av_frame_make_writable(p.Picture) < 0) return p.Fail("out of memory");
  if (p.Sws) {
    AVFrame* source = av_frame_alloc();
    source->format = AV_PIX_FMT_RGB32;
    source->width = p.S.Width;
    source->height = p.S.Height;
    source->data[0] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels));
    source->linesize[0] = p.S.Width * 4;
    int r = sws_scale_frame(p.Sws, p.Picture, source);
    av_frame_free(&source);
    if (r < 0) return p.Fail("cannot convert a picture: " + AvError(r));
  } else {
    for (int y = 0; y < p.S.Height; ++y)
      std::memcpy(p.Picture->data[0] + static_cast<ptrdiff_t>(y) * p.Picture->linesize[0],
                  pixels + static_cast<ptrdiff_t>(y) * p.S.Width,
                  static_cast<size_t>(p.S.Width) * 4);
  }
  return p.SendPicture();
}

bool VideoRecorder::RepeatFrame() {
  Impl& p = *P;
  if (!p.Opened || p.Frames == 0) return false;
  if (p.Pool) {
    auto write = [&p](AVPacket* packet) { return p.WritePoolPacket(packet); };
    return p.Pool->SubmitRepeat(p.Frames++, write) || p.PoolFailed();
  }
  return p.SendPicture();
}

bool VideoRecorder::AddAudio(const uint8_t* pcm, size_t bytes) {
  Impl& p = *P;
  if (!p.Opened) return false;
  size_t frameBytes = static_cast<size_t>(p.InFrameBytes);
  if (!p.Carry.empty()) {
    size_t take = std::min(bytes, frameBytes - p.Carry.size());
    p.Carry.insert(p.Carry.end(), pcm, pcm + take);
    pcm += take;
    bytes -= take;
    if (p.Carry.size() < frameBytes) return true;
    std::vector<uint8_t> whole;
    whole.swap(p.Carry);
    if (!p.AddPcm(whole.data(), whole.size())) return false;
  }
  size_t whole = bytes - bytes % frameBytes;
  if (whole && !p.AddPcm(pcm, whole)) return false;
  p.Carry.assign(pcm + whole, pcm + bytes);
  return true;
}

bool VideoRecorder::Finish() {
  Impl& p = *P;
  if (!p.Opened) return false;
  // Sound to the end of the last frame, at the input's rate and then at the codec's.
  int64_t wantIn = p.Frames * p.S.AudioRate / FramesPerSecond;
  if (p.SamplesIn < wantIn && !p.AddSilence(wantIn - p.SamplesIn)) return false;
  if (!p.Resample(nullptr, 0)) return false;
  int64_t want = p.Frames * p.Audio->sample_rate / FramesPerSecond;
  int64_t have = p.AudioPts + av_audio_fifo_size(p.Fifo);
  if (have < want && !p.FifoSilence(static_cast<int>(want - have))) return false;
  while (p.AudioPts < want) {
    int n = static_cast<int>(std::min<int64_t>(want - p.AudioPts, p.AudioFrameSize));
    if (n < p.AudioFrameSize &&
        !(p.Audio->codec->capabilities &
          (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE))) {
      // Pad the last frame to the codec's size.
      int pad = p.AudioFrameSize - av_audio_fifo_size(p.Fifo);
      if (pad > 0 && !p.FifoSilence(pad)) return false;
      n = p.AudioFrameSize;
    }
    if (!p.EncodeAudio(n)) return false;
  }
  // Drain both encoders.
  if (p.Pool) {
    auto write = [&p](AVPacket* packet) { return p.WritePoolPacket(packet); };
    if (!p.Pool->Flush(write)) return p.PoolFailed();
  } else if (avcodec_send_frame(p.Video, nullptr) < 0 || !p.Drain(p.Video, p.VideoStream)) {
    return false;
  }
  if (avcodec_send_frame(p.Audio, nullptr) < 0 || !p.Drain(p.Audio, p.AudioStream)) return false;
  int r = av_write_trailer(p.Format);
  if (r < 0) return p.WriteFailed(r);
  if (p.Format->pb->error < 0) return p.WriteFailed(p.Format->pb->error);
  r = avio_closep(&p.Format->pb);
  if (r < 0) return p.WriteFailed(r);
  if (::rename(p.Temp.c_str(), p.S.Path.c_str()) != 0)
    return p.Fail("cannot write " + p.S.Path + ": " + std::strerror(errno));
  p.Temp.clear();
  p.Close(false);
  return true;
}

void VideoRecorder::Abandon() {
  P->Close(true);
}

const std::string& VideoRecorder::Error() const {
  return P->Error;
}
int64_t VideoRecorder::Frames() const {
  return P->Frames;
}
int64_t VideoRecorder::AudioSamplesIn() const {
  return P->SamplesIn;
}
const std::string& VideoRecorder::TemporaryPath() const {
  return P->Temp;
}

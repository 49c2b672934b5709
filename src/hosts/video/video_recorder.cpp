#include "hosts/video/video_recorder.h"

#include "hosts/common/whole_file.h"
#include "hosts/video/video_formats.h"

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
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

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

// Set on the encoding thread: a failure there is reported to the caller's thread, which closes.
thread_local bool OnEncodingThread = false;

// A piece of work for the encoding thread, in the order it was given.
struct Job {
  enum Kind { Picture, Repeat, Sound } What = Picture;
  std::vector<uint8_t> Data; // the picture's pixels or whole sample frames of sound
};

// How many pictures may wait for the encoding thread before AddFrame waits for it: one of a
// large picture (each waiting one is a copy).
int PicturesWaiting(int width, int height) {
  return static_cast<int64_t>(width) * height > 4000000 ? 1 : 2;
}

// Empty when `text` reads as NAME=VALUE pairs between commas (and repeats, if given, is send
// or drop), else the message to show.
std::string CheckEncoderOptions(const std::string& text) {
  if (text.empty()) return "";
  AVDictionary* options = nullptr;
  int r = av_dict_parse_string(&options, text.c_str(), "=", ",", 0);
  AVDictionaryEntry* repeats = av_dict_get(options, "repeats", nullptr, 0);
  bool ok = r >= 0 && (!repeats || std::strcmp(repeats->value, "drop") == 0 ||
                       std::strcmp(repeats->value, "send") == 0);
  av_dict_free(&options);
  return ok ? ""
            : "--encoder takes NAME=VALUE pairs between commas (repeats=send or drop), not: " +
                  text;
}

} // namespace

struct VideoRecorder::Impl {
  RecorderSettings S;
  const Choice* C = nullptr;
  std::string Error;
  WholeFile Out; // the file being written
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
  std::vector<uint8_t> Carry; // bytes of a sample frame not yet whole
  uint8_t** Converted = nullptr;
  int ConvertedCapacity = 0;
  int64_t Frames = 0;    // frames added (the caller's count)
  int64_t SamplesIn = 0; // sample frames of sound added (the caller's count)
  int64_t VideoPts = 0;  // the time of the next frame the encoding thread takes, in frames
  // A repeated picture is not sent to the encoder: the next one's time leaves it on screen
  // (every frame still shows at its time).  Set per codec; --encoder can change it.
  bool DropRepeats = false;
  bool LastRepeated = false; // the last frame taken was a repeat not sent
  int64_t AudioPts = 0;
  bool Opened = false;

  // The encoding thread converts the pictures, runs the encoders and writes the container, so
  // the caller goes on with the next frame.  Guarded by Lock: the queue, the spare buffers, the
  // thread's failure and whether it should stop when the queue is empty.
  std::thread Worker;
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<Job> Queue;
  std::vector<std::vector<uint8_t>> Spare; // buffers of encoded pictures, to be used again
  int PicturesQueued = 0;
  bool Stopping = false;
  bool WorkerFailed = false;
  std::string WorkerError;

  ~Impl() { Close(true); }

  bool Fail(std::string message) {
    if (OnEncodingThread) {
      std::lock_guard<std::mutex> hold(Lock);
      if (WorkerError.empty()) WorkerError = std::move(message);
      WorkerFailed = true;
      return false;
    }
    if (Error.empty()) Error = std::move(message);
    Close(true);
    return false;
  }

  void StartWorker() {
    Stopping = WorkerFailed = false;
    WorkerError.clear();
    Worker = std::thread([this] {
      OnEncodingThread = true;
      Work();
    });
  }

  // Lets the encoding thread finish what is queued and waits for it; false (the recording
  // closed, Error set) when it failed.
  bool StopWorker() {
    if (Worker.joinable()) {
      {
        std::lock_guard<std::mutex> hold(Lock);
        Stopping = true;
      }
      Changed.notify_all();
      Worker.join();
    }
    Queue.clear();
    PicturesQueued = 0;
    if (WorkerFailed) {
      WorkerFailed = false;
      return Fail(WorkerError);
    }
    return true;
  }

  void Work() {
    while (true) {
      Job job;
      {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [this] { return !Queue.empty() || Stopping; });
        if (Queue.empty() || WorkerFailed) return;
        job = std::move(Queue.front());
        Queue.pop_front();
      }
      bool ok = Do(job);
      {
        std::lock_guard<std::mutex> hold(Lock);
        if (job.What == Job::Picture) {
          --PicturesQueued;
          Spare.push_back(std::move(job.Data));
        }
        if (!ok) WorkerFailed = true;
      }
      Changed.notify_all();
      if (!ok) return;
    }
  }

  bool Do(const Job& job) {
    switch (job.What) {
    case Job::Picture:
      return EncodePicture(reinterpret_cast<const uint32_t*>(job.Data.data()));
    case Job::Repeat:
      if (!DropRepeats) return SendPicture();
      ++VideoPts;
      LastRepeated = true;
      return true;
    case Job::Sound:
      return AddPcm(job.Data.data(), job.Data.size());
    }
    return false;
  }

  // Queues a job whose data is `bytes` bytes from `from` (none for a repeated picture); waits
  // while too many pictures are queued.  False (the recording closed) when the thread failed.
  bool Enqueue(Job::Kind what, const void* from, size_t bytes) {
    Job job;
    job.What = what;
    std::unique_lock<std::mutex> hold(Lock);
    if (what == Job::Picture)
      Changed.wait(hold, [this] {
        return PicturesQueued < PicturesWaiting(S.Width, S.Height) || WorkerFailed;
      });
    if (WorkerFailed) {
      hold.unlock();
      return StopWorker();
    }
    if (what == Job::Picture && !Spare.empty()) {
      job.Data = std::move(Spare.back());
      Spare.pop_back();
    }
    hold.unlock(); // the copy is made outside the lock
    job.Data.resize(bytes);
    if (bytes) std::memcpy(job.Data.data(), from, bytes);
    hold.lock();
    if (what == Job::Picture) ++PicturesQueued;
    Queue.push_back(std::move(job));
    hold.unlock();
    Changed.notify_all();
    return true;
  }
  bool WriteFailed(int code) { return Fail("cannot write " + S.Path + ": " + AvError(code)); }

  void Close(bool removeTemp) {
    if (Worker.joinable()) {
      {
        std::lock_guard<std::mutex> hold(Lock);
        Stopping = true;
        WorkerFailed = true; // what is queued is dropped
        Queue.clear();
      }
      Changed.notify_all();
      Worker.join();
    }
    Queue.clear();
    Spare.clear();
    PicturesQueued = 0;
    WorkerFailed = false;
    if (Format) {
      if (Format->pb) avio_closep(&Format->pb);
      avformat_free_context(Format);
      Format = nullptr;
    }
    avcodec_free_context(&Video);
    avcodec_free_context(&Audio);
    av_frame_free(&Picture);
    av_packet_free(&Packet);
    sws_freeContext(Sws);
    Sws = nullptr;
    swr_free(&Swr);
    if (Fifo) av_audio_fifo_free(Fifo);
    Fifo = nullptr;
    if (Converted) av_freep(&Converted[0]);
    av_freep(&Converted);
    ConvertedCapacity = 0;
    if (removeTemp) Out.Abandon();
    Opened = false;
  }

  bool MakeTemp() {
    int fd = Out.Open(S.Path, ".part");
    if (fd < 0) return Fail(Out.Error());
    ::close(fd); // FFmpeg opens it by its name
    return true;
  }

  // The encoder's options, chosen from the measured table in docs/benchmarks.md (the reasons in
  // docs/video.md).  Flat areas and hard edges, many repeated pictures.
  void SetVideoOptions(AVCodecContext* c, AVDictionary** options) {
    c->gop_size = 4 * FramesPerSecond;
    // A repeated picture is left out where the container keeps each picture's time; the
    // lossless recording keeps one picture a frame (a frame of skipped blocks), as editors
    // expect of an intermediate file.
    DropRepeats = std::strcmp(C->VideoEncoder, "libx264rgb") != 0;
    if (std::strcmp(C->VideoEncoder, "libx264") == 0) {
      // `veryfast` with `tune animation`: half the size of `ultrafast`; the pictures wait for
      // x264's lookahead, so it has threads of its own, and more frame threads than cores keep
      // them busy.  Each frame thread holds pictures of its own (about 400 MB at the peak for
      // 1440x1080).
      c->thread_count = static_cast<int>(
          std::clamp<int64_t>(18700000 / (static_cast<int64_t>(S.Width) * S.Height), 1, 12));
      av_dict_set(options, "preset", "veryfast", 0);
      av_dict_set(options, "tune", "animation", 0);
      av_dict_set(options, "crf", "18", 0);
      av_dict_set(options, "x264-params", "lookahead-threads=2", 0);
    } else if (std::strcmp(C->VideoEncoder, "libx264rgb") == 0) {
      // Lossless, where the time goes to coding the residual: `ultrafast` (CAVLC, no B-frames)
      // with sub-pixel motion and rate-distortion mode decision (subme 6), which make it small.
      // A repeated picture is a frame of skipped blocks.  A frame thread waits for the rows of
      // the one before that its motion search reaches, about three rows of blocks: a small
      // picture keeps fewer threads busy (320x200, 13 rows: 4 threads, 0.93x the time of 6).
      const int rows = (S.Height + 15) / 16;
      c->thread_count = std::min(c->thread_count, std::max(1, rows / 3));
      av_dict_set(options, "preset", "ultrafast", 0);
      av_dict_set(options, "qp", "0", 0);
      av_dict_set(options, "x264-params", "subme=6:bframes=0:sync-lookahead=0:rc-lookahead=5", 0);
    } else {
      c->thread_count = 0; // as many as the encoder sees fit
      c->bit_rate = 0;
      av_dict_set(options, "crf", "30", 0);
      av_dict_set(options, "deadline", "realtime", 0);
      av_dict_set(options, "cpu-used", "6", 0);
      av_dict_set(options, "row-mt", "1", 0);
      av_dict_set(options, "tile-columns", "2", 0);
    }
  }

  // The settings' EncoderOptions over the options above; false when they cannot be read.
  bool TakeEncoderOptions(AVDictionary** options) {
    if (S.EncoderOptions.empty()) return true;
    if (av_dict_parse_string(options, S.EncoderOptions.c_str(), "=", ",", 0) < 0) return false;
    if (AVDictionaryEntry* e = av_dict_get(*options, "repeats", nullptr, 0)) {
      if (std::strcmp(e->value, "drop") != 0 && std::strcmp(e->value, "send") != 0) return false;
      DropRepeats = std::strcmp(e->value, "drop") == 0;
      av_dict_set(options, "repeats", nullptr, 0);
    }
    return true;
  }

  // The video encoder, opened with the recording's settings, or null (OpenStatus tells why).
  AVCodecContext* OpenVideoContext(const AVCodec* codec) {
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = S.Width;
    c->height = S.Height;
    c->time_base = AVRational{1, FramesPerSecond};
    c->framerate = AVRational{FramesPerSecond, 1};
    c->pix_fmt = C->PixelFormat;
    c->sample_aspect_ratio = AVRational{S.AspectNum, S.AspectDen};
    // Each thread holds frames of its own: fewer of them for a large picture.
    c->thread_count = static_cast<int>(
        std::clamp<int64_t>(12000000 / (static_cast<int64_t>(S.Width) * S.Height), 1, 6));
    if (C->PixelFormat == AV_PIX_FMT_YUV420P) {
      c->colorspace = AVCOL_SPC_BT709;
      c->color_primaries = AVCOL_PRI_BT709;
      c->color_trc = AVCOL_TRC_BT709;
      c->color_range = AVCOL_RANGE_MPEG;
    }
    if (Format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    SetVideoOptions(c, &options);
    if (!TakeEncoderOptions(&options)) {
      OpenStatus = AVERROR(EINVAL);
    } else {
      OpenStatus = avcodec_open2(c, codec, &options);
      // An option the encoder does not have is left over.
      if (OpenStatus >= 0 && av_dict_count(options) > 0) {
        UnknownOption = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX)->key;
        OpenStatus = AVERROR_OPTION_NOT_FOUND;
      }
    }
    av_dict_free(&options);
    if (OpenStatus < 0) avcodec_free_context(&c);
    return c;
  }
  int OpenStatus = 0;
  std::string UnknownOption; // an encoder option given that the encoder does not have

  // Pictures come as 0xAARRGGBB; a codec in YUV gets them converted, in slices on several
  // threads.
  bool OpenConversion() {
    if (C->PixelFormat == AV_PIX_FMT_BGR0) return true;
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
    return true;
  }

  bool OpenVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name(C->VideoEncoder);
    if (!codec)
      return Fail(std::string("FFmpeg's libraries have no ") + C->VideoEncoder + " encoder for " +
                  C->VideoName);
    Video = OpenVideoContext(codec);
    if (!Video && !UnknownOption.empty())
      return Fail(std::string("the ") + C->VideoEncoder + " encoder has no option " +
                  UnknownOption + " (--encoder)");
    if (!Video)
      return Fail(std::string("cannot open the ") + C->VideoName + " encoder (" + C->VideoEncoder +
                  ") for " + std::to_string(S.Width) + "x" + std::to_string(S.Height) + ": " +
                  AvError(OpenStatus));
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
    return OpenConversion();
  }

  bool OpenAudio() {
    const AVCodec* codec = avcodec_find_encoder_by_name(C->AudioEncoder);
    if (!codec)
      return Fail(std::string("FFmpeg's libraries have no ") + C->AudioEncoder + " encoder for " +
                  C->AudioName);
    Audio = avcodec_alloc_context3(codec);
    Audio->sample_rate = C->AudioRate ? C->AudioRate : PickRate(codec, S.Audio.Rate);
    Audio->sample_fmt = PickSampleFormat(codec, AV_SAMPLE_FMT_S16);
    av_channel_layout_default(&Audio->ch_layout, S.Audio.Channels);
    Audio->time_base = AVRational{1, Audio->sample_rate};
    if (C->AudioBitRate) Audio->bit_rate = C->AudioBitRate * S.Audio.Channels / 2;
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
    av_channel_layout_default(&in, S.Audio.Channels);
    AVSampleFormat inFormat =
        S.Audio.Format == AudioFormat::S16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
    InFrameBytes = S.Audio.FrameBytes();
    r = swr_alloc_set_opts2(&Swr, &Audio->ch_layout, Audio->sample_fmt, Audio->sample_rate, &in,
                            inFormat, S.Audio.Rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (r < 0 || swr_init(Swr) < 0)
      return Fail("cannot convert the sound for " + std::string(C->AudioName));
    Fifo = av_audio_fifo_alloc(Audio->sample_fmt, S.Audio.Channels, 4 * AudioFrameSize);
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

  // Converts `pixels` into the encoder's picture and encodes it.
  bool EncodePicture(const uint32_t* pixels) {
    if (av_frame_make_writable(Picture) < 0) return Fail("out of memory");
    if (Sws) {
      AVFrame* source = av_frame_alloc();
      source->format = AV_PIX_FMT_RGB32;
      source->width = S.Width;
      source->height = S.Height;
      source->data[0] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels));
      source->linesize[0] = S.Width * 4;
      int r = sws_scale_frame(Sws, Picture, source);
      av_frame_free(&source);
      if (r < 0) return Fail("cannot convert a picture: " + AvError(r));
    } else {
      for (int y = 0; y < S.Height; ++y)
        std::memcpy(Picture->data[0] + static_cast<ptrdiff_t>(y) * Picture->linesize[0],
                    pixels + static_cast<ptrdiff_t>(y) * S.Width, static_cast<size_t>(S.Width) * 4);
    }
    return SendPicture();
  }

  bool SendPicture() {
    LastRepeated = false;
    Picture->pts = VideoPts++;
    Picture->pkt_duration = 1;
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
      if (av_samples_alloc_array_and_samples(&Converted, nullptr, S.Audio.Channels, room,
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
    int count = static_cast<int>(bytes / static_cast<size_t>(InFrameBytes));
    if (!Resample(pcm, count)) return false;
    return EncodeWholeAudioFrames();
  }

  // Appends `count` samples of silence, in the codec's format, to the fifo.
  bool FifoSilence(int count) {
    uint8_t** silence = nullptr;
    if (av_samples_alloc_array_and_samples(&silence, nullptr, S.Audio.Channels, count,
                                           Audio->sample_fmt, 0) < 0)
      return Fail("out of memory");
    av_samples_set_silence(silence, 0, count, S.Audio.Channels, Audio->sample_fmt);
    int written = av_audio_fifo_write(Fifo, reinterpret_cast<void**>(silence), count);
    av_freep(&silence[0]);
    av_freep(&silence);
    return written == count || Fail("out of memory");
  }

  bool AddSilence(int64_t count) {
    std::vector<uint8_t> zero(static_cast<size_t>(4096 * InFrameBytes), SilentByte(S.Audio.Format));
    while (count > 0) {
      int n = static_cast<int>(std::min<int64_t>(count, 4096));
      SamplesIn += n;
      if (!AddPcm(zero.data(), static_cast<size_t>(n * InFrameBytes))) return false;
      count -= n;
    }
    return true;
  }
};

VideoRecorder::VideoRecorder() : P(std::make_unique<Impl>()) {}
VideoRecorder::~VideoRecorder() = default;

std::string VideoRecorder::CheckSettings(const RecorderSettings& settings) {
  const Choice* c = ChoiceFor(settings.Path);
  if (!c) return CheckVideoName(settings.Path);
  if (std::string problem = CheckPictureSize(*c, settings.Width, settings.Height); !problem.empty())
    return problem;
  if (settings.Audio.Channels < 1 || settings.Audio.Channels > 2 || settings.Audio.Rate < 1000 ||
      settings.Audio.Rate > 192000)
    return "unsupported sound format";
  return CheckEncoderOptions(settings.EncoderOptions);
}

std::string VideoRecorder::CheckTarget(const RecorderSettings& settings) {
  if (std::string problem = CheckSettings(settings); !problem.empty()) return problem;
  return WholeFile::CheckWritable(settings.Path);
}

bool VideoRecorder::Open(const RecorderSettings& settings) {
  av_log_set_level(AV_LOG_QUIET); // failures are reported as one line of our own
  Impl& p = *P;
  p.Close(true);
  p.Error.clear();
  p.S = settings;
  p.Frames = p.SamplesIn = p.VideoPts = p.AudioPts = 0;
  p.Carry.clear();
  p.C = ChoiceFor(settings.Path);
  if (std::string problem = CheckSettings(settings); !problem.empty()) return p.Fail(problem);
  if (!p.MakeTemp()) return false;
  const char* path = p.Out.WritePath().c_str();
  int r = avformat_alloc_output_context2(&p.Format, nullptr, p.C->Muxer, path);
  if (r < 0 || !p.Format) return p.Fail(std::string("no ") + p.C->Muxer + " muxer: " + AvError(r));
  p.Packet = av_packet_alloc();
  if (!p.OpenVideo() || !p.OpenAudio()) return false;
  r = avio_open(&p.Format->pb, path, AVIO_FLAG_WRITE);
  if (r < 0) return p.WriteFailed(r);
  // A file of its own gets the index at the front; a device or a pipe, read as it comes,
  // gets it in fragments.
  AVDictionary* options = nullptr;
  if (std::strcmp(p.C->Muxer, "mp4") == 0)
    av_dict_set(&options, "movflags",
                p.Out.Direct() ? "+frag_keyframe+empty_moov+default_base_moof" : "+faststart", 0);
  r = avformat_write_header(p.Format, &options);
  av_dict_free(&options);
  if (r < 0) return p.WriteFailed(r);
  p.Opened = true;
  p.StartWorker();
  return true;
}

bool VideoRecorder::AddFrame(const uint32_t* pixels) {
  Impl& p = *P;
  if (!p.Opened) return false;
  if (!p.Enqueue(Job::Picture, pixels, static_cast<size_t>(p.S.Width) * p.S.Height * 4))
    return false;
  ++p.Frames;
  return true;
}

bool VideoRecorder::RepeatFrame() {
  Impl& p = *P;
  if (!p.Opened || p.Frames == 0) return false;
  if (!p.Enqueue(Job::Repeat, nullptr, 0)) return false;
  ++p.Frames;
  return true;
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
    if (!p.Enqueue(Job::Sound, p.Carry.data(), p.Carry.size())) return false;
    p.Carry.clear();
    ++p.SamplesIn;
  }
  size_t whole = bytes - bytes % frameBytes;
  if (whole && !p.Enqueue(Job::Sound, pcm, whole)) return false;
  p.SamplesIn += static_cast<int64_t>(whole / frameBytes);
  p.Carry.assign(pcm + whole, pcm + bytes);
  return true;
}

bool VideoRecorder::Finish() {
  Impl& p = *P;
  if (!p.Opened) return false;
  if (!p.StopWorker()) return false;
  // Pictures left out at the end: the last is sent again at the last frame's time, so that the
  // video lasts to its end.
  if (p.LastRepeated) {
    p.VideoPts = p.Frames - 1;
    if (!p.SendPicture()) return false;
  }
  // Sound to the end of the last frame, at the input's rate and then at the codec's.
  int64_t wantIn = p.Frames * p.S.Audio.Rate / FramesPerSecond;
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
  if (avcodec_send_frame(p.Video, nullptr) < 0 || !p.Drain(p.Video, p.VideoStream)) return false;
  if (avcodec_send_frame(p.Audio, nullptr) < 0 || !p.Drain(p.Audio, p.AudioStream)) return false;
  int r = av_write_trailer(p.Format);
  if (r < 0) return p.WriteFailed(r);
  if (p.Format->pb->error < 0) return p.WriteFailed(p.Format->pb->error);
  r = avio_closep(&p.Format->pb);
  if (r < 0) return p.WriteFailed(r);
  if (!p.Out.Commit()) return p.Fail(p.Out.Error());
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
bool VideoRecorder::WritingThrough() const {
  return P->Out.Direct();
}

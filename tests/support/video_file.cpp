/*
 * Reads a video file into stream facts and pictures, reads PNG files into the same pixel form, and
 * measures how close two images are. ReadVideoFile sends packets to one video and one audio
 * decoder in file order and calls onFrame along the frame rate's grid, repeating a picture that
 * stays on screen. After the last packet both decoders are drained, and only then are the lengths
 * worked out. ToYuv420 gives a picture the plane layout of Picture::Yuv, so that the byte version
 * of Psnr can compare them.
 */
#include "support/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <png.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Owns one codec context. A failed Open needs no cleanup by the caller, as the destructor also
// copes with a context that was not allocated.
struct Decoder {
  AVCodecContext* Context = nullptr;
  int Stream = -1;
  ~Decoder() { avcodec_free_context(&Context); }
  bool Open(AVFormatContext* format, AVMediaType type) {
    Stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (Stream < 0) return false;
    const AVCodecParameters* par = format->streams[Stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    Context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(Context, par);
    // Tells the decoder the unit of the packets' timestamps, which it cannot learn from the codec
    // parameters.
    Context->pkt_timebase = format->streams[Stream]->time_base;
    // One thread: the library's own threads hand work over with atomics that
    // ThreadSanitizer cannot see.
    Context->thread_count = 1;
    return avcodec_open2(Context, codec, nullptr) >= 0;
  }
};

} // namespace

VideoFileInfo ReadVideoFile(const std::string& path,
                            const std::function<void(int64_t, const Picture&)>& onFrame,
                            const std::function<bool(int64_t)>& decode) {
  VideoFileInfo info;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    info.Error = "cannot open " + path;
    return info;
  }
  avformat_find_stream_info(format, nullptr);
  info.Container = format->iformat->name;
  Decoder video, audio;
  // Both streams are required; a file with only one of them returns with Error set and little more
  // than the container name.
  if (!video.Open(format, AVMEDIA_TYPE_VIDEO) || !audio.Open(format, AVMEDIA_TYPE_AUDIO)) {
    info.Error = "no video or no audio stream in " + path;
    avformat_close_input(&format);
    return info;
  }
  AVStream* vs = format->streams[video.Stream];
  AVStream* as = format->streams[audio.Stream];
  info.VideoCodec = avcodec_get_name(vs->codecpar->codec_id);
  info.AudioCodec = avcodec_get_name(as->codecpar->codec_id);
  info.PixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(vs->codecpar->format));
  info.Width = vs->codecpar->width;
  info.Height = vs->codecpar->height;
  // The frame rate a player shows: a picture may stay for several frames (a repeated picture
  // is not stored again), so this is the rate of the timestamps' grid, not frames per second
  // stored.
  AVRational rate = vs->r_frame_rate;
  info.RateNum = rate.num;
  info.RateDen = rate.den;
  // One frame's duration in the stream's time units: at 25 frames per second and a time base of
  // 1/1000 it is 40.
  const int64_t frameTicks = av_rescale_q(1, av_inv_q(rate), vs->time_base);
  info.TimeBaseNum = vs->time_base.num;
  info.TimeBaseDen = vs->time_base.den;
  AVRational sar = av_guess_sample_aspect_ratio(format, vs, nullptr);
  info.AspectNum = sar.num;
  info.AspectDen = sar.den;
  info.AudioRate = as->codecpar->sample_rate;
  info.AudioChannels = as->codecpar->ch_layout.nb_channels;

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  Picture picture;
  // audioEnd starts at the lowest value so that the first packet's end replaces it, even a
  // negative one.
  int64_t videoStart = 0, videoEnd = 0, audioEnd = std::numeric_limits<int64_t>::min(),
          audioStart = 0;
  bool audioStarted = false;
  // Frames not asked for may be skipped only where every frame stands alone.
  const AVCodecDescriptor* kind = avcodec_descriptor_get(vs->codecpar->codec_id);
  bool intraSoFar = kind && (kind->props & AV_CODEC_PROP_INTRA_ONLY);
  // The frame a timestamp falls on, counted from the first.
  auto frameAt = [&](int64_t ts) {
    return av_rescale_q_rnd(ts - videoStart, vs->time_base, av_inv_q(rate), AV_ROUND_NEAR_INF);
  };
  auto takeVideo = [&]() {
    while (avcodec_receive_frame(video.Context, frame) >= 0) {
      if (info.Frames == 0) videoStart = frame->best_effort_timestamp;
      ++info.Pictures;
      // The picture before stays on screen up to this one's time.
      for (int64_t at = frameAt(frame->best_effort_timestamp); info.Frames < at; ++info.Frames)
        if (onFrame) onFrame(info.Frames, picture);
      picture.Width = frame->width;
      picture.Height = frame->height;
      picture.Pixels.assign(static_cast<size_t>(frame->width) * frame->height, 0);
      sws = sws_getCachedContext(
          sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
          frame->height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
      // The source is read as BT.709 in limited range and spread to full-range RGB. Without this
      // swscale would use its default coefficients, and the colours would shift.
      if (frame->format == AV_PIX_FMT_YUV420P) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
      }
      uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(picture.Pixels.data())};
      int strides[1] = {frame->width * 4};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      // The top byte is made opaque here and in ReadPng, so whole pixels from both can be
      // compared.
      for (uint32_t& p : picture.Pixels) p |= 0xFF000000u;
      picture.Yuv.clear();
      if (frame->format == AV_PIX_FMT_YUV420P)
        for (int plane = 0; plane < 3; ++plane) {
          // Chroma planes have half the size, rounded up: a width of 321 gives 161. Rows are
          // copied one at a time because linesize may include padding, which must not get into
          // Yuv.
          int w = plane ? (frame->width + 1) / 2 : frame->width;
          int h = plane ? (frame->height + 1) / 2 : frame->height;
          for (int y = 0; y < h; ++y) {
            const uint8_t* row =
                frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
            picture.Yuv.insert(picture.Yuv.end(), row, row + w);
          }
        }
      if (onFrame) onFrame(info.Frames, picture);
      ++info.Frames;
      // The end includes the duration of the last picture; its timestamp alone would make the
      // video one frame short.
      videoEnd = std::max(videoEnd, frame->best_effort_timestamp + frameTicks);
    }
  };
  auto takeAudio = [&]() {
    while (avcodec_receive_frame(audio.Context, frame) >= 0) info.AudioSamples += frame->nb_samples;
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video.Stream) {
      // Skipping needs a codec whose frames are all intra, and only key packets so far. One packet
      // without the key flag clears intraSoFar for good, and from then on everything is decoded,
      // since later frames may depend on earlier ones. A skipped frame adds to Frames but not to
      // Pictures, and onFrame is not called for it.
      if (decode && (packet->flags & AV_PKT_FLAG_KEY) && intraSoFar && !decode(info.Frames)) {
        // A key frame not asked for: counted, not decoded.
        if (info.Frames == 0) videoStart = packet->pts;
        ++info.Frames;
        videoEnd = std::max(videoEnd, packet->pts + frameTicks);
      } else {
        intraSoFar = intraSoFar && (packet->flags & AV_PKT_FLAG_KEY);
        avcodec_send_packet(video.Context, packet);
        takeVideo();
      }
    } else if (packet->stream_index == audio.Stream) {
      // The sound's length as the container gives it to a player: encoder priming before 0
      // and padding of the last codec frame are not played.
      if (!audioStarted) audioStart = std::max<int64_t>(packet->pts, 0);
      audioStarted = true;
      int64_t end = packet->pts + packet->duration;
      size_t size = 0;
      // Samples the encoder padded the last packet with, to be dropped (Opus in WebM).
      if (const uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
          skip && size >= 8) {
        // The second little-endian word of this side data is the number of samples to drop at the
        // end. It is converted from samples to stream time: 480 samples at 48000 Hz are 10 units
        // of 1/1000 s.
        uint32_t discard = AV_RL32(skip + 4);
        end -= av_rescale_q(discard, AVRational{1, as->codecpar->sample_rate}, as->time_base);
      }
      audioEnd = std::max(audioEnd, end);
      avcodec_send_packet(audio.Context, packet);
      takeAudio();
    }
    av_packet_unref(packet);
  }
  // A null packet tells a decoder that the input has ended, and it then gives out the frames it
  // still holds. Without the two drains the last pictures and samples could be lost.
  avcodec_send_packet(video.Context, nullptr);
  takeVideo();
  avcodec_send_packet(audio.Context, nullptr);
  takeAudio();
  info.VideoStart = videoStart * av_q2d(vs->time_base);
  info.VideoSeconds = (videoEnd - videoStart) * av_q2d(vs->time_base);
  info.AudioStart = audioStart * av_q2d(as->time_base);
  // With no audio packet audioEnd still holds its starting value, and the subtraction would be
  // meaningless.
  info.AudioSeconds = audioStarted ? (audioEnd - audioStart) * av_q2d(as->time_base) : 0;
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return info;
}

Picture ReadPng(const std::string& path) {
  Picture picture;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // On a little-endian machine these bytes make the same 32-bit words as AV_PIX_FMT_RGB32, with
  // blue lowest and alpha on top.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
  // The size is set only after the pixels have been read in full, so a failed read returns the
  // picture as it was created.
  picture.Width = static_cast<int>(image.width);
  picture.Height = static_cast<int>(image.height);
  picture.Pixels = std::move(pixels);
  for (uint32_t& p : picture.Pixels) p |= 0xFF000000u;
  return picture;
}

// Compares the three colour channels and leaves out alpha. Different sizes or empty pictures give
// 0, the score of a complete mismatch, and identical ones give 99 in place of infinity. If every
// channel differs by 5, the mean square is 25 and the result about 34.2 dB.
double Psnr(const Picture& a, const Picture& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Pixels.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8) {
      int d = static_cast<int>((a.Pixels[i] >> shift) & 255) -
              static_cast<int>((b.Pixels[i] >> shift) & 255);
      sum += d * d;
    }
  double mse = sum / (3.0 * static_cast<double>(a.Pixels.size()));
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> ToYuv420(const Picture& picture) {
  SwsContext* sws =
      sws_getContext(picture.Width, picture.Height, AV_PIX_FMT_RGB32, picture.Width, picture.Height,
                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // The reverse of the conversion in ReadVideoFile: full-range RGB in, limited-range BT.709 out.
  // Both must use the same matrix and ranges, or a comparison would measure the conversion instead
  // of the codec.
  sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  int cw = (picture.Width + 1) / 2, ch = (picture.Height + 1) / 2;
  // The luma plane comes first, then the two chroma planes, without padding: 320 x 200 takes 64000
  // + 2 * 16000 = 96000 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(picture.Width) * picture.Height +
                           2 * static_cast<size_t>(cw) * ch);
  uint8_t* planes[3] = {out.data(),
                        out.data() + static_cast<size_t>(picture.Width) * picture.Height,
                        out.data() + static_cast<size_t>(picture.Width) * picture.Height +
                            static_cast<size_t>(cw) * ch};
  int strides[3] = {picture.Width, cw, cw};
  const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(picture.Pixels.data())};
  int sourceStride[1] = {picture.Width * 4};
  sws_scale(sws, source, sourceStride, 0, picture.Height, planes, strides);
  sws_freeContext(sws);
  return out;
}

// Every byte weighs the same, so in 4:2:0 data of even size luma makes up two thirds of the
// result. The limits 0 and 99 are those of the picture version.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int d = a[i] - b[i];
    sum += d * d;
  }
  double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

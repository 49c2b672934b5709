// Writes one frame of a video file as a PNG, decoded with FFmpeg's libraries: the README's
// still of a recording.
//
//   video_frame VIDEO FRAME OUT.png      (FRAME counts from 0)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "hosts/common/png_writer.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// Decodes the video stream from its start, without seeking, until the wanted frame comes out, then
// converts it to 32-bit RGB at its own size and saves it. Packets go to the decoder one at a time,
// and the take lambda collects whatever frames each one yields, with the count and the written
// flag carried over between its calls. At the end of the file the decoder is flushed and take runs
// once more.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: video_frame VIDEO FRAME OUT.png\n");
    return 64;
  }
  long wanted = std::strtol(argv[2], nullptr, 10);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) {
    std::fprintf(stderr, "video_frame: cannot open %s\n", argv[1]);
    return 1;
  }
  avformat_find_stream_info(format, nullptr);
  int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) {
    std::fprintf(stderr, "video_frame: no video in %s\n", argv[1]);
    return 1;
  }
  const AVCodecParameters* par = format->streams[stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, par);
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  long index = 0;
  bool written = false;
  auto take = [&]() {
    // One packet may yield no frame or several, so this runs until the decoder asks for more input
    // or reports its end.
    while (!written && avcodec_receive_frame(decoder, frame) >= 0) {
      // Counts frames as the decoder outputs them, in display order rather than packet order. The
      // count passes the wanted number even if the write then fails, so no later frame is tried.
      if (index++ != wanted) continue;
      std::vector<uint32_t> pixels(static_cast<size_t>(frame->width) * frame->height);
      SwsContext* sws = sws_getContext(
          frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
          frame->height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      // Limited-range BT.709 in, full-range RGB out; 1 << 16 is 1.0 in 16.16 fixed point, leaving
      // contrast and saturation unchanged.
      sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
      uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
      int strides[1] = {frame->width * 4};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      sws_freeContext(sws);
      written = WritePng(argv[3], pixels.data(), frame->width, frame->height);
      if (!written) std::fprintf(stderr, "video_frame: cannot write %s\n", argv[3]);
    }
  };
  while (!written && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(decoder, packet);
      take();
    }
    // Each packet read holds its own reference, so those of other streams are released here too.
    av_packet_unref(packet);
  }
  // A null packet starts draining: frames held back for reordering come out only now.
  avcodec_send_packet(decoder, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  // With 5 frames and FRAME 5, index ends at 5 and this reports it; a failed write leaves index at
  // 6 or more and has had its own message.
  if (!written && index <= wanted) std::fprintf(stderr, "video_frame: only %ld frames\n", index);
  return written ? 0 : 1;
}

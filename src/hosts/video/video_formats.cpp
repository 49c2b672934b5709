/*
 * Picks container, codecs and pixel format from one table by file extension, and checks names and
 * sizes before any encoder is opened. ChoiceFor does the lookup; CheckVideoName turns its null
 * into a message.
 */
#include "hosts/video/video_formats.h"

#include <strings.h>

namespace {

// 0xAARRGGBB in memory on a little-endian machine is B, G, R, A: FFmpeg's "bgr0" when the
// alpha byte is ignored.
const Choice Choices[] = {
    {".mp4", "mp4", "libx264", "H.264", AV_PIX_FMT_YUV420P, "aac", "AAC", 0, 192000},
    {".webm", "webm", "libvpx-vp9", "VP9", AV_PIX_FMT_YUV420P, "libopus", "Opus", 48000, 160000},
    {".mkv", "matroska", "libx264rgb", "lossless H.264 (RGB)", AV_PIX_FMT_BGR0, "flac", "FLAC", 0,
     0},
};

} // namespace

const Choice* ChoiceFor(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "a.b/clip" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string ext = path.substr(dot);
  for (const Choice& c : Choices)
    if (strcasecmp(ext.c_str(), c.Extension) == 0) return &c;
  return nullptr;
}

std::string CheckVideoName(const std::string& path) {
  if (ChoiceFor(path)) return "";
  return "cannot tell the kind of video from the name " + path +
         ": it must end in .mp4 (H.264 and AAC), .webm (VP9 and Opus) or .mkv (lossless H.264 "
         "in RGB and FLAC)";
}

std::string CheckPictureSize(const Choice& kind, int width, int height) {
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width < 16 || height < 16 || width > 7680 || height > 4320)
    return "the picture size " + size + " is outside 16x16 to 7680x4320";
  // 4:2:0 video has one chroma sample for 2x2 pixels, so 321x200 is refused for .mp4 and .webm but
  // accepted for .mkv.
  if (kind.PixelFormat == AV_PIX_FMT_YUV420P && (width % 2 || height % 2))
    return std::string(kind.VideoName) + " needs an even width and height, not " + size;
  return "";
}

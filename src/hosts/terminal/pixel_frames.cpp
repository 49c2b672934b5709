#include "hosts/terminal/pixel_frames.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

void AppendBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void AppendPngChunk(std::string& out, const char* type, const uint8_t* data, size_t length) {
  AppendBigEndian(out, static_cast<uint32_t>(length));
  size_t at = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), length);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(length + 4));
  AppendBigEndian(out, static_cast<uint32_t>(crc));
}

// The PNG's filtered lines: the first line of each scaled source line as differences from the
// pixel to its left (runs of one index become zeros), its copies as differences from the line
// above (all zeros).  Deflate's run-length strategy then costs next to nothing per pixel.
void FilterLines(const IndexedPicture& picture, int scale, std::vector<uint8_t>& lines) {
  size_t width = static_cast<size_t>(picture.Width) * scale;
  lines.assign((width + 1) * picture.Height * scale, 0);
  uint8_t* line = lines.data();
  for (int y = 0; y < picture.Height; ++y) {
    const uint8_t* source = picture.Pixels + static_cast<size_t>(y) * picture.Width;
    line[0] = 1; // Sub
    uint8_t left = 0;
    for (int x = 0; x < picture.Width; ++x) {
      line[1 + static_cast<size_t>(x) * scale] = static_cast<uint8_t>(source[x] - left);
      left = source[x];
    }
    line += width + 1;
    for (int copy = 1; copy < scale; ++copy, line += width + 1) line[0] = 2; // Up
  }
}

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const unsigned char* data, size_t length) {
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | data[i + 1] << 8 | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += Base64Digits[(v >> shift) & 63];
  }
  if (i == length) return;
  uint32_t v = static_cast<uint32_t>(data[i]) << 16 | (i + 1 < length ? data[i + 1] << 8 : 0);
  out += Base64Digits[(v >> 18) & 63];
  out += Base64Digits[(v >> 12) & 63];
  out += i + 1 < length ? Base64Digits[(v >> 6) & 63] : '=';
  out += '=';
}

// A run of `count` sixels of one pattern: "!count" and the sixel, or the sixel repeated when
// that is shorter.
void AppendRun(std::string& out, unsigned count, char sixel) {
  if (count >= 4) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(count, sixel);
  }
}

// One band of six rows: for each palette entry in it, its pattern in every source column, and
// the columns it spans.
struct SixelBand {
  std::vector<uint8_t> Masks; // 256 x width
  std::vector<int> Low, High;
  std::vector<uint8_t> Order; // the entries in the band, in the order first met
  int Width = 0;

  explicit SixelBand(int width)
      : Masks(static_cast<size_t>(width) * 256, 0), Low(256, -1), High(256, -1), Width(width) {}

  void Add(const uint8_t* line, unsigned bits) {
    for (int x = 0; x < Width; ++x) {
      uint8_t c = line[x];
      if (Low[c] < 0) {
        Low[c] = x;
        Order.push_back(c);
      }
      // A later line of the band may reach further left than the first.
      Low[c] = std::min(Low[c], x);
      High[c] = std::max(High[c], x);
      Masks[static_cast<size_t>(c) * Width + x] |= static_cast<uint8_t>(bits);
    }
  }

  // Writes the band, each column `scale` sixels wide, and forgets it.
  void Emit(int scale, std::string& out) {
    for (uint8_t c : Order) {
      out += '#';
      AppendNumber(out, c);
      uint8_t* masks = Masks.data() + static_cast<size_t>(c) * Width;
      if (Low[c] > 0) AppendRun(out, static_cast<unsigned>(Low[c] * scale), '?');
      for (int x = Low[c]; x <= High[c];) {
        int end = x + 1;
        while (end <= High[c] && masks[end] == masks[x]) ++end;
        AppendRun(out, static_cast<unsigned>((end - x) * scale), static_cast<char>(63 + masks[x]));
        x = end;
      }
      std::fill(masks + Low[c], masks + High[c] + 1, uint8_t{0});
      Low[c] = High[c] = -1;
      out += '$';
    }
    Order.clear();
    out += '-';
  }
};

void AppendSixelColours(const IndexedPicture& picture, int firstLine, int endLine,
                        std::string& out) {
  bool used[256] = {};
  const uint8_t* pixel = picture.Pixels + static_cast<size_t>(firstLine) * picture.Width;
  const uint8_t* end = picture.Pixels + static_cast<size_t>(endLine) * picture.Width;
  for (; pixel < end; ++pixel) used[*pixel] = true;
  for (unsigned c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    out += '#';
    AppendNumber(out, c);
    out += ";2";
    for (int shift = 16; shift >= 0; shift -= 8) {
      out += ';';
      AppendNumber(out, (((picture.Colours[c] >> shift) & 0xFF) * 100 + 127) / 255);
    }
  }
}

} // namespace

int WholeMultiple(int width, int height, int roomWidth, int roomHeight, int most) {
  if (width <= 0 || height <= 0) return 0;
  return std::clamp(std::min(roomWidth / width, roomHeight / height), 0, most);
}

void AppendIndexedPng(const IndexedPicture& picture, int scale, std::string& out) {
  static const unsigned char Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.append(reinterpret_cast<const char*>(Signature), sizeof Signature);
  uint32_t width = static_cast<uint32_t>(picture.Width * scale);
  uint32_t height = static_cast<uint32_t>(picture.Height * scale);
  uint8_t header[13] = {static_cast<uint8_t>(width >> 24),
                        static_cast<uint8_t>(width >> 16),
                        static_cast<uint8_t>(width >> 8),
                        static_cast<uint8_t>(width),
                        static_cast<uint8_t>(height >> 24),
                        static_cast<uint8_t>(height >> 16),
                        static_cast<uint8_t>(height >> 8),
                        static_cast<uint8_t>(height),
                        8, // bits per index
                        3, // palette indices
                        0,
                        0,
                        0};
  AppendPngChunk(out, "IHDR", header, sizeof header);
  uint8_t palette[256 * 3];
  for (int c = 0; c < 256; ++c)
    for (int i = 0; i < 3; ++i)
      palette[c * 3 + i] = static_cast<uint8_t>(picture.Colours[c] >> (16 - 8 * i));
  AppendPngChunk(out, "PLTE", palette, sizeof palette);

  thread_local std::vector<uint8_t> lines, packed;
  FilterLines(picture, scale, lines);
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE);
  packed.resize(deflateBound(&stream, static_cast<uLong>(lines.size())));
  stream.next_in = lines.data();
  stream.avail_in = static_cast<uInt>(lines.size());
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  AppendPngChunk(out, "IDAT", packed.data(), stream.total_out);
  deflateEnd(&stream);
  AppendPngChunk(out, "IEND", nullptr, 0);
}

void AppendKittyImage(const std::string& png, unsigned id, int columns, int rows, unsigned previous,
                      std::string& out) {
  constexpr size_t Chunk = 3072; // bytes: 4096 base64 characters
  const auto* data = reinterpret_cast<const unsigned char*>(png.data());
  for (size_t at = 0; at < png.size() || at == 0; at += Chunk) {
    bool last = at + Chunk >= png.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=100,q=2,C=1,i=";
      AppendNumber(out, id);
      out += ",c=";
      AppendNumber(out, static_cast<unsigned>(columns));
      out += ",r=";
      AppendNumber(out, static_cast<unsigned>(rows));
      out += ',';
    }
    out += last ? "m=0;" : "m=1;";
    AppendBase64(out, data + at, std::min(Chunk, png.size() - at));
    out += "\x1b\\";
  }
  if (previous == 0) return;
  out += "\x1b_Ga=d,d=I,q=2,i=";
  AppendNumber(out, previous);
  out += "\x1b\\";
}

void AppendSixels(const IndexedPicture& picture, int scale, int firstRow, int endRow,
                  std::string& out) {
  scale = std::max(scale, 1);
  endRow = std::min(endRow, picture.Height * scale);
  if (firstRow >= endRow) return;
  // P2 = 1: what no sixel covers is left as it is (every pixel is covered here anyway).
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, static_cast<unsigned>(picture.Width * scale));
  out += ';';
  AppendNumber(out, static_cast<unsigned>(endRow - firstRow));
  AppendSixelColours(picture, firstRow / scale, (endRow - 1) / scale + 1, out);
  thread_local SixelBand band(0);
  if (band.Width != picture.Width) band = SixelBand(picture.Width);
  for (int top = firstRow; top < endRow; top += 6) {
    // The band's rows that show the same source line go in together.
    for (int row = top; row < std::min(top + 6, endRow);) {
      int line = row / scale;
      unsigned bits = 0;
      for (; row < std::min(top + 6, endRow) && row / scale == line; ++row)
        bits |= 1u << (row - top);
      band.Add(picture.Pixels + static_cast<size_t>(line) * picture.Width, bits);
    }
    band.Emit(scale, out);
  }
  out += "\x1b\\";
}

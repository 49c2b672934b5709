/*
 * Reads the text header word by word, then copies the pixels in one piece; `image` is complete
 * only when the result is true, since its size is stored before the last checks.
 */
#include "support/ppm_image.h"

#include "support/show_support.h"

#include <cctype>
#include <cstdlib>

bool ReadPpm(const std::string& path, Image& image) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size() && (isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    std::string t;
    while (at < bytes.size() && !isspace(bytes[at])) t += static_cast<char>(bytes[at++]);
    return t;
  };
  if (token() != "P6") return false;
  image.Width = std::atoi(token().c_str());
  image.Height = std::atoi(token().c_str());
  if (token() != "255" || image.Width <= 0 || image.Height <= 0) return false;
  // Skipping more would eat pixels whose value happens to be a whitespace code.
  ++at; // the single whitespace byte before the pixels
  size_t size = static_cast<size_t>(image.Width) * image.Height * 3;
  // A 2x2 image needs 12 bytes; extra ones are ignored.
  if (bytes.size() < at + size) return false;
  image.Rgb.assign(bytes.begin() + static_cast<long>(at),
                   bytes.begin() + static_cast<long>(at + size));
  return true;
}

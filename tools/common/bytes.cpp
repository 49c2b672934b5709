/*
 * Moves whole files between disk and memory in binary mode, reporting failure only as false.
 */
#include "common/bytes.h"

#include <cstdio>

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t length) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, length, f) == length;
  // fclose stands first so that it runs even after a short write; its final flush can fail too.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

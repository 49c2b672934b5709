/*
 * Turns what the display shows into a pair of PNG files, one at the picture's own pixels and one
 * at its size in the window. SdlDisplay::SaveScreenshot renders both from the snapshot in Shown
 * and hands them to WriteScreenshot, which makes the folder, looks for a number whose two names
 * are both free and writes the files. A failure at any stage comes back as text and ends up in the
 * one line for the user.
 */
#include "hosts/sdl/screenshot.h"

#include "hosts/common/frame_snapshot.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/whole_file.h"
#include "hosts/sdl/sdl_display.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Makes `path` and the folders on the way; true when it is a folder afterwards.
bool MakeFolders(const std::string& path) {
  // The search starts at 1 to skip the leading slash: "/home/a/Pictures" makes "/home", then
  // "/home/a", then the whole path, when no slash is left.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST also comes back for a plain file, so the end result is checked; stat follows links, so
  // a link to a folder will do.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat, so that a link pointing nowhere still counts as a name in use.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes a PNG whole (see WholeFile).  False with `cause` set on failure.
bool WritePngWhole(const std::string& path, const uint32_t* pixels, int width, int height,
                   std::string& cause) {
  std::vector<uint8_t> png = EncodePng(pixels, width, height);
  std::string error;
  if (png.empty()) error = ": out of memory";
  if (!png.empty() && WholeFile::Write(path, png, error)) return true;
  // Keeps only what follows the last ": ", since WriteScreenshot puts its own wording in front: ":
  // out of memory" becomes "out of memory".
  cause = error.substr(error.rfind(": ") + 2);
  return false;
}

} // namespace

std::string ScreenshotFolder(const char* picturesDir, const char* home) {
  // A relative path is passed over like an unset one, so the result never depends on the working
  // directory.
  if (picturesDir && *picturesDir == '/') return std::string(picturesDir) + "/qx-intro";
  if (home && *home == '/') return std::string(home) + "/Pictures/qx-intro";
  return "";
}

std::string ScreenshotName(const std::tm& when, int n, int width, int height) {
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "qx-intro-%Y-%m-%d-%H%M%S", &when);
  std::string name = stamp;
  if (n > 1) name += "-" + std::to_string(n);
  if (width > 0) name += "-" + std::to_string(width) + "x" + std::to_string(height);
  return name + ".png";
}

bool WriteScreenshot(const std::string& folder, const uint32_t* native, int width, int height,
                     const uint32_t* scaled, int scaledWidth, int scaledHeight, std::string& path,
                     std::string& error) {
  if (folder.empty()) {
    error = "no folder for screenshots (neither XDG_PICTURES_DIR nor HOME is set)";
    return false;
  }
  if (!MakeFolders(folder)) {
    error = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string nativePath;
  for (int n = 1;; ++n) {
    path = folder + "/" + ScreenshotName(local, n);
    nativePath = folder + "/" + ScreenshotName(local, n, width, height);
    // Both names must be free, so that the two files of a pair carry the same number.
    if (!Exists(path) && !Exists(nativePath)) break;
  }
  std::string cause;
  // The native copy goes first; if the scaled one then fails, the native one is removed, so no
  // half pair stays behind.
  if (!WritePngWhole(nativePath, native, width, height, cause) ||
      !WritePngWhole(path, scaled, scaledWidth, scaledHeight, cause)) {
    error = "cannot write a screenshot into " + folder + ": " + cause;
    ::unlink(nativePath.c_str());
    return false;
  }
  return true;
}

bool SdlDisplay::SaveScreenshot(std::string& said) {
  int outputWidth = 0, outputHeight = 0;
  if (Renderer)
    SDL_GetRendererOutputSize(Renderer, &outputWidth, &outputHeight);
  else if (SDL_Surface* surface = Window ? SDL_GetWindowSurface(Window) : nullptr)
    outputWidth = surface->w, outputHeight = surface->h;
  SDL_Rect picture = PictureRect(outputWidth, outputHeight);
  int width = Shown.Width(), height = Shown.Height();
  // Without a usable output size the picture's own width sets the scale: 320x200 is saved at
  // 320x240.
  if (picture.w <= 0 || picture.h <= 0) picture = PictureRect(width, width * 3 / 4);
  std::vector<uint32_t> scaled(static_cast<size_t>(picture.w) * picture.h);
  ScaledFrame frame;
  // A ScaledFrame of its own leaves Picture alone, on which the window's partial redraws build.
  frame.Whole(Shown, scaled.data(), picture.w, picture.w, picture.h);
  std::string path, error;
  if (!WriteScreenshot(ScreenshotFolder(std::getenv("XDG_PICTURES_DIR"), std::getenv("HOME")),
                       frame.Pixels(), width, height, scaled.data(), picture.w, picture.h, path,
                       error)) {
    said = "no screenshot: " + error;
    return false;
  }
  said = "screenshot saved: " + path;
  return true;
}

// Screenshots of the window: what the display shows at the 4:3 size it has in the window, and
// at its own pixels (320x200 or 720x400), as PNG files in the user's pictures folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The folder screenshots go to: $XDG_PICTURES_DIR/qx-intro, else $HOME/Pictures/qx-intro.
// Empty when neither is known.
std::string ScreenshotFolder(const char* picturesDir, const char* home);

// The file names of a screenshot taken at local time `when`, the n-th of that second
// (n >= 1): "qx-intro-YYYY-MM-DD-HHMMSS.png" ("…-N.png" from the second on), and the native
// copy with "-WxH" before ".png".
std::string ScreenshotName(const std::tm& when, int n, int width = 0, int height = 0);

// Writes `native` (width x height pixels of 0xAARRGGBB) and `scaled` (scaledWidth x
// scaledHeight) into `folder` (made when missing) under names for now that no file has yet.
// Each file is written under a temporary name and renamed when whole.  Returns the scaled
// file's path, or false with `error` saying why.
bool WriteScreenshot(const std::string& folder, const uint32_t* native, int width, int height,
                     const uint32_t* scaled, int scaledWidth, int scaledHeight, std::string& path,
                     std::string& error);

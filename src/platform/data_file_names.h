// The show's data files, by the names it opens them with in its working directory (found
// ignoring case).  This is the one list of them: the front door checks a directory for them,
// and the build reads the names from here (cmake/data_files.cmake) for what it installs and
// copies and for what a page fetches.  Keep one name per line, in this form.
#pragma once

inline constexpr char LogoFileName[] = "LOGO.GFX";
inline constexpr char PaletteFileName[] = "intro.pal";
inline constexpr char MusicFileName[] = "music.dat";

inline constexpr const char* DataFileNames[] = {LogoFileName, PaletteFileName, MusicFileName};

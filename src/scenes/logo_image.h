// The logo picture: a headerless run-length-coded file of palette indices, decoded straight
// into the frame buffer from position 0.
#pragma once

// Decodes the picture file `name` (looked up in the working directory, ignoring case) into
// FrameBuffer.  Any file failure ends the program with the I/O error report.
void LoadLogoImage(const char* name);

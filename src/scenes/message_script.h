// The plasma followed by the scripted texts: credits over the plasma's last frame, the sweep to
// black, the invitation in English and Finnish, the group news and the greetings.
#pragma once

#include <cstdint>
#include <string_view>

enum class TextDraw : uint8_t { Add, Sub };

// One text of the script: where it goes, the mode it is drawn with (it is erased with the
// other) and its characters in code page 437.
struct ScriptText {
  int16_t X;
  int16_t Y;
  TextDraw Mode;
  std::string_view Text;
};

constexpr int ScriptTextCount = 29;
// Texts 1..29 of the script at indices 0..28.
extern const ScriptText ScriptTexts[ScriptTextCount];

// Draws text `number` (1..29) with its own mode; erases it with the other.
void DrawScriptText(int number);
void EraseScriptText(int number);

// Paints the left half black-255 from the centre outward and the right half black-128 from the
// right edge inward, one column of each per 10 ms step.
void SweepToBlack();
void MessageScript();
void MessageScene();

#include "scenes/message_script.h"

#include "display/services.h"
#include "display/text_renderer.h"
#include "display/trace.h"
#include "display/video.h"
#include "scenes/plasma.h"

using namespace std::string_view_literals;

// Code page 437: \x8E is the capital A with diaeresis.  The greeted groups and persons of
// texts 21-23, 25-27 and 29 are our own inventions.
const ScriptText ScriptTexts[ScriptTextCount] = {
    // The credits, over the plasma.
    {20, 70, TextDraw::Sub, "      FIRST THE CREDITS:"sv},
    {20, 90, TextDraw::Add, "    VIPPUS - CODING, DESIGN"sv},
    {20, 100, TextDraw::Add, "      SAMPOLIINI - MUSIKS"sv},
    {20, 110, TextDraw::Add, "        NUPPE - GRAPHICS"sv},
    {20, 120, TextDraw::Add, "      PIRRE - MORAL SUPPORT"sv},
    // The invitation in English.
    {40, 10, TextDraw::Add, "WE, IN THE TUNDRAPIXIEZ!"sv},
    {40, 20, TextDraw::Add, "WOULD LIKE TO INFORMATE YOU"sv},
    {52, 30, TextDraw::Add, " ABOUT THE YEAR'S BIGGEST"sv},
    {52, 40, TextDraw::Add, "     PARTY IN FINLAND!"sv},
    // The invitation in Finnish.
    {0, 60, TextDraw::Sub, "QX! KUTSUU SUOMEN KAiKKi \"JOKEGRUUPIT\""sv},
    {0, 70, TextDraw::Sub, "ASSYILL\x8E JONKiNLAiSEEN MiiTiNKiiN....."sv},
    {0, 80, TextDraw::Sub, "ELi HALUKKAAT OSALLISTUJAT:iLMOiTELKAA"sv},
    {0, 90, TextDraw::Sub, "QX! MEMBEREILLE JOS OLETTE TULOSSA,OK?"sv},
    {0, 100, TextDraw::Sub, "     INFOA LiS\x8E\x8E VAPUN J\x8ELKEEN(?)"sv},
    // The group news.
    {0, 120, TextDraw::Add, "  AS YOU CAN HEAR, THERE HAS HAPPENED"sv},
    {0, 130, TextDraw::Add, " CHANGES iN OUR \"SMALL GROUP\"... 3 NEW"sv},
    {0, 140, TextDraw::Add, "           QUALITY MUSiCiANS!"sv},
    {0, 150, TextDraw::Add, "SO,BEWARE: MUSiC DISK #2 WiLL COME OUT"sv},
    {0, 160, TextDraw::Add, "    AS SOON AS WE GET 100 MODULES!"sv},
    // The greetings.
    {0, 0, TextDraw::Sub, "GREETINGS WE WOULD LIKE 2 THESE GROUPS"sv},
    {0, 40, TextDraw::Add, "NAKKiZ, PUPU-X, HUPS!, T1PU, M0P0, ZiP"sv},
    {0, 50, TextDraw::Add, "   SAUNABiTS, LUMiUKKOZ, PORKKANAPiX,"sv},
    {0, 60, TextDraw::Add, "HUOPATOSSU, MUSTiKKA, RUSiNAT, LUTiKKA"sv},
    {0, 80, TextDraw::Sub, "      ALSO GREETS FROM VIPPUS TO:"sv},
    {0, 100, TextDraw::Add, " TURBOMUMMO,KARVAKORVA,HEPU,DR.POMPPU "sv},
    {0, 110, TextDraw::Add, "KUMiANKKA, NAPPULA, TOFFE, JOKKE, SiMA"sv},
    {0, 120, TextDraw::Add, "HiLLOSiLM\x8E, MR.MUiKKU, + THE FORGOTTEN"sv},
    {0, 140, TextDraw::Sub, "    PIRRE GREETS THESE LAMEASSES:"sv},
    {0, 160, TextDraw::Add, "    MOSSTROLLET OCH LAKRiTSGUBBEN"sv},
};

namespace {

void DrawWith(TextDraw mode, const ScriptText& text) {
  if (mode == TextDraw::Add)
    DrawTextAdd(text.X, text.Y, text.Text);
  else
    DrawTextSub(text.X, text.Y, text.Text);
}

void DrawScriptTexts(int first, int last) {
  for (int n = first; n <= last; ++n) DrawScriptText(n);
}

void EraseScriptTexts(int first, int last) {
  for (int n = first; n <= last; ++n) EraseScriptText(n);
}

} // namespace

void DrawScriptText(int number) {
  const ScriptText& text = ScriptTexts[number - 1];
  DrawWith(text.Mode, text);
}

void EraseScriptText(int number) {
  const ScriptText& text = ScriptTexts[number - 1];
  DrawWith(text.Mode == TextDraw::Add ? TextDraw::Sub : TextDraw::Add, text);
}

void SweepToBlack() {
  TraceOp("SweepToBlack");
  for (uint8_t g = 0; g <= 160; ++g) {
    WaitMs(10);
    // Left half from the centre outward.
    for (uint16_t y = 0; y <= 199; ++y)
      WriteFrameByte(static_cast<uint16_t>(y * 320 + 160 - g), 255);
    // Right half from the right edge inward; at g = 0 this is column 0 of the next row, and
    // for the last row the first byte after the picture.
    for (uint16_t y = 0; y <= 199; ++y)
      WriteFrameByte(static_cast<uint16_t>(y * 320 + 320 - g), 128);
  }
}

void MessageScript() {
  // The credits over the plasma's last frame, held, then gone again.
  DrawScriptTexts(1, 5);
  WaitMs(2000);
  EraseScriptTexts(1, 5);
  SweepToBlack();
  WaitMs(1000);
  // The invitation: English, then Finnish below it while the English goes.
  DrawScriptTexts(6, 9);
  WaitMs(500);
  DrawScriptTexts(10, 14);
  EraseScriptTexts(6, 9);
  WaitMs(500);
  // The news.
  DrawScriptTexts(15, 19);
  WaitMs(5000);
  EraseScriptTexts(10, 14);
  EraseScriptTexts(15, 19);
  // The greetings.
  DrawScriptTexts(20, 29);
  WaitMs(5000);
  EraseScriptTexts(20, 29);
}

void MessageScene() {
  PlasmaScene();
  MessageScript();
}

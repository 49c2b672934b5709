#include "hosts/web/web_host.h"

// <emscripten.h> before anything that may include it inside extern "C".
#include <emscripten.h>

#include "hosts/common/frame_snapshot.h"
#include "hosts/common/plain_text.h"
#include "hosts/common/render.h"
#include "platform/display_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

WebHost* ThePage = nullptr;

// The page's side (page.js): its clock, which stands still while the tab is hidden; the canvas;
// the text for the page.  The sound output's (audio.js): opening and closing it, the frames
// heard.
EM_JS(double, intro_page_clock, (), { return Module.page.pageClock(); });
EM_JS(int, intro_audio_open, (int rate, int channels, int bits),
      { return IntroAudio.open(rate, channels, bits) ? 1 : 0; });
EM_JS(double, intro_audio_heard, (), { return IntroAudio.heardFrames(); });
EM_JS(void, intro_audio_close, (), { IntroAudio.close(); });
EM_JS(void, intro_put_picture,
      (const uint8_t* rgba, int width, int height, int x, int y, int partWidth, int partHeight),
      { Module.page.putPicture(rgba, width, height, x, y, partWidth, partHeight); });
EM_JS(void, intro_stdout, (const char* text, int length), { Module.page.stdout(text, length); });
EM_JS(void, intro_ended, (int code, const char* html), { Module.page.ended(code, html); });

double WebHost::Clock() {
  if (SoundClock) {
    double heard = intro_audio_heard();
    if (heard >= 0) {
      LastClock = std::max(LastClock, SoundStartMs + heard * 1000.0 / Output.Rate);
      return LastClock;
    }
    // The sound failed: the page's clock from here on.
    SoundClock = false;
    PageOffset = LastClock - intro_page_clock();
  }
  LastClock = std::max(LastClock, intro_page_clock() + PageOffset);
  return LastClock;
}

uint64_t WebHost::NowMs() {
  return static_cast<uint64_t>(std::max(0.0, std::floor(Clock())));
}

void WebHost::SleepUntil(double deadline) {
  for (;;) {
    double now = Clock();
    if (now >= deadline) return;
    // One sleep to the deadline: a page's timers wake at or a little after their time, and
    // timers set from timers are held to at least 4 ms, so small steps would only wake more
    // often and later.
    emscripten_sleep(static_cast<unsigned>(std::ceil(deadline - now)));
  }
}

void WebHost::Wait(unsigned ms) {
  Deadline += ms;
  SleepUntil(Deadline);
}

void WebHost::WaitUntil(uint64_t ms) {
  Deadline = static_cast<double>(ms);
  SleepUntil(Deadline);
}

void WebHost::WriteStdout(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c == '\r') continue;
    if (c == '\n' || c == '\t')
      out += static_cast<char>(c);
    else
      AppendCp437AsUtf8(out, c);
  }
  intro_stdout(out.data(), static_cast<int>(out.size()));
}

bool WebHost::AudioOpen(AudioParams& params, AudioCallback callback, void* user) {
  StopSound();
  if (!callback) return true; // the silent device: the page's clock goes on
  Clock();
  if (!intro_audio_open(params.Rate, params.Channels, SampleBytes(params.Format) * 8)) return false;
  Output = params;
  Mixer = callback;
  MixerUser = user;
  // The stream starts where the show is: at the end of its last wait, as intro-capture's
  // does.  Until its first frame is heard, the show waits.
  SoundStartMs = Deadline;
  SoundClock = true;
  return true;
}

void WebHost::AudioClose() {
  StopSound();
}

void WebHost::StopSound() {
  if (!Mixer) return;
  Clock();
  if (SoundClock) PageOffset = LastClock - intro_page_clock();
  SoundClock = false;
  Mixer = nullptr;
  intro_audio_close();
}

const uint8_t* WebHost::Mix(int frames) {
  if (!Mixer || frames <= 0) return nullptr;
  Mixed.resize(static_cast<size_t>(frames) * Output.FrameBytes());
  Mixer(MixerUser, Mixed.data(), static_cast<int>(Mixed.size()));
  return Mixed.data();
}

namespace {

// 0xAARRGGBB to the canvas's R, G, B, A bytes, in `part` of a picture `width` pixels wide.
void ToCanvasBytes(uint32_t* pixels, int width, const FrameSnapshot::Rect& part) {
  for (int y = part.Y; y < part.Y + part.Height; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * width;
    for (int x = part.X; x < part.X + part.Width; ++x) {
      uint32_t p = row[x];
      row[x] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
  }
}

} // namespace

void WebHost::ScaleTo(int width, int height) {
  ScaledWidth = std::max(0, width);
  ScaledHeight = std::max(0, height);
  ScaledWhole = true;
  Shot = FrameSnapshot{};
}

double WebHost::Refresh() {
  uint64_t now = NowMs();
  if (Shot.Take(now)) {
    if (ScaledWidth > 0 && ScaledHeight > 0)
      DrawScaled();
    else
      Draw();
  }
  double due = Deadline;
  if (!Shot.Graphics()) due = std::min(due, static_cast<double>(NextLookTurnMs(now)));
  return std::max(0.0, due - static_cast<double>(now));
}

// The display's own pixels: only the band of what changed is rendered and put on the canvas.
void WebHost::Draw() {
  int width = Shot.Width(), height = Shot.Height();
  bool resized = Pixels.size() != static_cast<size_t>(width) * height;
  Pixels.resize(static_cast<size_t>(width) * height);
  int left = width, top = height, right = 0, bottom = 0;
  for (const FrameSnapshot::Rect& part : Shot.Changed()) {
    Shot.RenderPart(part, Pixels.data());
    ToCanvasBytes(Pixels.data(), width, part);
    left = std::min(left, part.X);
    top = std::min(top, part.Y);
    right = std::max(right, part.X + part.Width);
    bottom = std::max(bottom, part.Y + part.Height);
  }
  if (resized) left = top = 0, right = width, bottom = height;
  if (right <= left || bottom <= top) return;
  intro_put_picture(reinterpret_cast<const uint8_t*>(Pixels.data()), width, height, left, top,
                    right - left, bottom - top);
}

// The hosts' sharp scaler filling the canvas at its shown size.
void WebHost::DrawScaled() {
  int width = ScaledWidth, height = ScaledHeight;
  Pixels.resize(static_cast<size_t>(width) * height);
  const auto* bytes = reinterpret_cast<const uint8_t*>(Pixels.data());
  if (ScaledWhole) {
    ScaledWhole = false;
    Scaled.Whole(Shot, Pixels.data(), width, width, height);
    ToCanvasBytes(Pixels.data(), width, {0, 0, width, height});
    intro_put_picture(bytes, width, height, 0, 0, width, height);
    return;
  }
  for (const FrameSnapshot::Rect& part :
       Scaled.Changes(Shot, Pixels.data(), width, width, height)) {
    ToCanvasBytes(Pixels.data(), width, part);
    intro_put_picture(bytes, width, height, part.X, part.Y, part.Width, part.Height);
  }
}

void WebHost::EndShow(int code) {
  (void)code; // RunShow returns it
}

std::string WebHost::TextScreenAsHtml(const uint8_t* cells) {
  std::string html;
  // The colours as classes (page.css holds the text screen's 16), not style attributes, so
  // that a page whose policy forbids inline styles shows them too.
  char span[40];
  for (int row = 0; row < TextRows; ++row) {
    int attribute = -1;
    for (int column = 0; column < TextColumns; ++column) {
      const uint8_t* cell = cells + (row * TextColumns + column) * 2;
      if (cell[1] != attribute) {
        if (attribute >= 0) html += "</span>";
        attribute = cell[1];
        std::snprintf(span, sizeof span, "<span class=\"f%d b%d\">", attribute & 15,
                      (attribute >> 4) & 7);
        html += span;
      }
      uint8_t c = cell[0];
      if (c == '<')
        html += "&lt;";
      else if (c == '>')
        html += "&gt;";
      else if (c == '&')
        html += "&amp;";
      else
        AppendCp437AsUtf8(html, c);
    }
    html += "</span>\n";
  }
  return html;
}

void WebHost::EndOfRun(int code) {
  StopSound();
  Refresh();
  DisplayView display = ShownDisplay();
  std::vector<uint8_t> cells(TextScreenSize);
  for (int i = 0; i < TextScreenSize; ++i) cells[i] = display.TextByte(i);
  intro_ended(code, TextScreenAsHtml(cells.data()).c_str());
}

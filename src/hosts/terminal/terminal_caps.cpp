#include "hosts/terminal/terminal_caps.h"

#include "hosts/common/write_all.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "hosts/common/terminal.h"

namespace {
const char AllQueries[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" // kitty graphics
                          "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"      // 24-bit colour kept
                          "\x1bP+q524742\x1b\\"                        // XTGETTCAP RGB
                          "\x1b[?2026$p"                               // synchronized update
                          "\x1b[16t"                                   // cell size
                          "\x1b[14t"                                   // text area, pixels
                          "\x1b[18t"                                   // text area, cells
                          "\x1b[>q"                                    // name and version
                          "\x1b[c";                                    // device attributes
} // namespace

const char* const TerminalQueries = AllQueries;
// Past the kitty query: the first string terminator ends it.
const char* const MultiplexerQueries = std::strstr(AllQueries, "\x1b\\") + 2;

namespace {

// The numeric parameters of a control sequence's body ("62;4;22" -> 62, 4, 22).
// At most 16 of them: no answer has more that matter.
std::vector<int> Parameters(std::string_view body) {
  constexpr size_t Most = 16;
  std::vector<int> values;
  int value = 0;
  bool any = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 1000000) value = 1000000;
      any = true;
    } else if (c == ';') {
      if (values.size() + 1 >= Most) break;
      values.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  values.push_back(any ? value : 0);
  return values;
}

bool Has(const char* value, const char* part) {
  return value && std::strstr(value, part);
}

bool Is(const char* value, const char* what) {
  return value && std::strcmp(value, what) == 0;
}

bool Begins(const char* value, const char* start) {
  return value && std::strncmp(value, start, std::strlen(start)) == 0;
}

// The text area as the terminal gave it, in pixels and in cells (0: not given).
struct TextArea {
  int Width = 0;
  int Height = 0;
  int Columns = 0;
  int Rows = 0;
};

// Whether an APC string's body is the kitty graphics answer, acknowledging the query.
bool KittyAcknowledged(std::string_view body) {
  return body.size() > 1 && body[0] == 'G' && body.find("i=31") != std::string_view::npos &&
         body.find(";OK") != std::string_view::npos;
}

// Takes what a DCS string answers (`body`: between ESC P and ST).
void TakeDcsAnswer(std::string_view body, TerminalAnswers& answers) {
  auto begins = [&](std::string_view start) { return body.substr(0, start.size()) == start; };
  auto has = [&](std::string_view part) { return body.find(part) != std::string_view::npos; };
  // The SGR in force after 38;2;1;2;3, in any of the forms terminals report it.
  if (begins("1$r") && (has("38:2::1:2:3") || has("38:2:1:2:3") || has("38;2;1;2;3")))
    answers.DirectColour = true;
  if (begins("1+r524742")) answers.DirectColour = true; // it has the RGB capability
  if (begins(">|Konsole") || begins(">|konsole")) answers.Konsole = true;
}

// Takes what a control sequence answers (`body`: its parameters and intermediates, `final`: its
// final byte) into `answers`, the text area's figures into `area` until the last answer puts
// them together.  Returns whether it was the device attributes' answer, the last.
bool TakeCsiAnswer(std::string_view body, char final, TerminalAnswers& answers, TextArea& area) {
  if (final == 'c' && !body.empty() && body[0] == '?') {
    std::vector<int> p = Parameters(body.substr(1));
    answers.Answered = true;
    for (size_t k = 1; k < p.size(); ++k)
      if (p[k] == 4) answers.Sixels = true;
    if (answers.CellWidth == 0 && area.Width > 0 && area.Height > 0 && area.Columns > 0 &&
        area.Rows > 0) {
      answers.CellWidth = area.Width / area.Columns;
      answers.CellHeight = area.Height / area.Rows;
    }
    return true;
  }
  if (final == 'y' && body.size() > 1 && body[0] == '?' && body.back() == '$') {
    std::vector<int> p = Parameters(body.substr(1));
    if (p.size() >= 2 && p[0] == 2026 && (p[1] == 1 || p[1] == 2)) answers.Synchronized = true;
    return false;
  }
  if (final == 't') {
    std::vector<int> p = Parameters(body);
    if (p.size() < 3) return false;
    if (p[0] == 6 && p[1] > 0 && p[2] > 0) {
      answers.CellHeight = p[1];
      answers.CellWidth = p[2];
    } else if (p[0] == 4) {
      area.Height = p[1];
      area.Width = p[2];
    } else if (p[0] == 8) {
      area.Rows = p[1];
      area.Columns = p[2];
    }
  }
  return false;
}

} // namespace

size_t ParseTerminalAnswers(std::string_view in, TerminalAnswers& answers) {
  TextArea area;
  for (size_t i = 0; i < in.size();) {
    if (in[i] != '\x1b' || i + 1 >= in.size()) {
      ++i;
      continue;
    }
    char kind = in[i + 1];
    if (kind == '_' || kind == 'P') { // APC or DCS up to ST
      size_t end = in.find('\x1b', i + 2);
      if (end == std::string_view::npos || end + 1 >= in.size()) break;
      std::string_view body = in.substr(i + 2, end - i - 2);
      if (kind == '_' && KittyAcknowledged(body)) answers.Kitty = true;
      if (kind == 'P') TakeDcsAnswer(body, answers);
      // An Escape that is not ST abandons the string and begins what comes next.
      i = in[end + 1] == '\\' ? end + 2 : end;
      continue;
    }
    if (kind != '[') {
      ++i;
      continue;
    }
    // CSI: parameters and intermediates up to the final byte; an Escape abandons it.
    size_t j = i + 2;
    while (j < in.size() && !(in[j] >= 0x40 && in[j] <= 0x7E) && in[j] != '\x1b') ++j;
    if (j >= in.size()) break;
    if (in[j] == '\x1b') {
      i = j;
      continue;
    }
    std::string_view body = in.substr(i + 2, j - i - 2);
    i = j + 1;
    if (TakeCsiAnswer(body, in[j], answers, area)) return i;
  }
  return 0;
}

bool InTerminalMultiplexer(const char* tmux, const char* sty, const char* term) {
  return (tmux && *tmux) || (sty && *sty) || Begins(term, "tmux") || Begins(term, "screen");
}

TerminalAnswers AskTerminal(int inFd, int outFd, const char* queries, int timeoutMs,
                            std::string& other, double* tookMs) {
  // Real answers take a few hundred bytes; past this much, the rest is left to the key reader.
  constexpr size_t MostRead = 64 * 1024;
  TerminalAnswers answers;
  if (tookMs) *tookMs = -1;
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
  timespec writeBy = DeadlineIn(timeoutMs);
  if (!WriteAllBy(outFd, queries, std::strlen(queries), writeBy)) return answers;
  std::string in;
  while (in.size() < MostRead) {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (wait.count() <= 0) break;
    pollfd p{inFd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    char buffer[512];
    ssize_t n = ::read(inFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.append(buffer, static_cast<size_t>(n));
    TerminalAnswers parsed;
    if (size_t used = ParseTerminalAnswers(in, parsed)) {
      answers = parsed;
      other = in.substr(used);
      if (tookMs) *tookMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      return answers;
    }
  }
  // Not all in time: what did come goes to the key reader, which knows answers from keys
  // however the rest of them arrives.
  other = std::move(in);
  return answers;
}

bool IsKonsole(const TerminalEnvironment& env, const TerminalAnswers& answers) {
  bool inTmux = env.Tmux && *env.Tmux;
  return answers.Konsole || (!inTmux && env.KonsoleVersion && *env.KonsoleVersion);
}

TerminalGraphics ChooseTerminalGraphics(const TerminalEnvironment& env,
                                        const TerminalAnswers& answers) {
  bool inTmux = env.Tmux && *env.Tmux;
  if (answers.Sixels && IsKonsole(env, answers)) return TerminalGraphics::Sixels;
  if (answers.Kitty) return TerminalGraphics::Kitty;
  if (!inTmux && !answers.Answered &&
      ((env.KittyWindow && *env.KittyWindow) || Is(env.Term, "xterm-kitty")))
    return TerminalGraphics::Kitty;
  if (answers.Sixels) return TerminalGraphics::Sixels;
  if (answers.DirectColour || TerminalColoursFor(env.ColorTerm) == TerminalColours::TrueColour ||
      Has(env.Term, "direct") || Is(env.Term, "xterm-kitty") || Is(env.Term, "st") ||
      Begins(env.Term, "st-") || Is(env.TermProgram, "WezTerm") || Is(env.TermProgram, "iTerm.app"))
    return TerminalGraphics::Symbols;
  if (Has(env.Term, "256")) return TerminalGraphics::Colours256;
  return TerminalGraphics::Colours16;
}

int TerminalKeyReader::Take(std::string_view bytes) {
  int keys = 0;
  for (char byte : bytes) TakeByte(static_cast<unsigned char>(byte), keys);
  return keys;
}

int TerminalKeyReader::Pause() {
  if (Expecting || At == State::Ground) return 0;
  int keys = At == State::Escape ? 1 : 0; // the Escape key; any other sequence cut short is none
  At = State::Ground;
  return keys;
}

void TerminalKeyReader::Key(unsigned char c, int& keys) {
  ++keys;
  if (c == 0x11) Quit = true; // Ctrl+Q
}

void TerminalKeyReader::TakeByte(unsigned char c, int& keys) {
  if (At == State::Ground) {
    if (c == 0x1b)
      At = State::Escape;
    else if ((c & 0xC0) != 0x80) // a UTF-8 continuation byte belongs to the key before it
      Key(c, keys);
    return;
  }
  if (c < 0x20) return TakeControl(c, keys);
  switch (At) {
  case State::Escape:
    TakeAfterEscape(c, keys);
    break;
  case State::Csi:
    TakeInCsi(c, keys);
    break;
  case State::StringEscape:
    // ST ends the string; anything else after its Escape abandons it and begins a sequence.
    At = State::Escape;
    if (c == '\\')
      At = State::Ground;
    else
      TakeAfterEscape(c, keys);
    break;
  case State::Ss3:
    At = State::Ground;
    if (c != 0x7F) ++keys;
    break;
  default: // a string's body
    break;
  }
}

void TerminalKeyReader::TakeControl(unsigned char c, int& keys) {
  if (c == 0x18 || c == 0x1A) { // CAN, SUB: whatever was under way is abandoned
    At = State::Ground;
  } else if (c == 0x1b) {
    if (At == State::Escape) ++keys; // Escape, then whatever the next one begins
    At = At == State::String ? State::StringEscape : State::Escape;
  } else if (c == 0x07 && (At == State::String || At == State::StringEscape)) {
    At = State::Ground; // BEL ends a string as ST does
  } else if (At == State::Escape) {
    Key(c, keys); // Alt with a control key, or Escape then one: one press
    At = State::Ground;
  } else {
    Key(c, keys); // typed amid a sequence; the sequence goes on
  }
}

void TerminalKeyReader::TakeAfterEscape(unsigned char c, int& keys) {
  if (c == '[') {
    At = State::Csi;
    First = LastByte = 0;
    Semicolon = false;
    Length = 0;
  } else if (c == '_' || c == 'P' || c == ']' || c == 'X' || c == '^') {
    At = State::String;  // APC, DCS, OSC, SOS or PM up to ST: an answer
  } else if (c == 'O') { // SS3: F1-F4 and the keypad
    At = State::Ss3;
  } else {
    ++keys; // Alt with a key, or Escape then a key: one press
    At = State::Ground;
  }
}

void TerminalKeyReader::TakeInCsi(unsigned char c, int& keys) {
  if (c >= 0x40 && c <= 0x7E) {
    EndCsi(static_cast<char>(c), keys);
    At = State::Ground;
  } else if (c >= 0x80) {
    // No control sequence holds such a byte: it was cut short, and this is a key's.
    At = State::Ground;
    TakeByte(c, keys);
  } else if (c != 0x7F) {
    if (Length == 0) First = static_cast<char>(c);
    LastByte = static_cast<char>(c);
    Semicolon = Semicolon || c == ';';
    ++Length;
  }
}

void TerminalKeyReader::EndCsi(char final, int& keys) {
  // No key sends a sequence this long; an answer may.
  constexpr size_t LongestKey = 16;
  bool attributes = final == 'c' && (First == '?' || First == '>');
  bool answer = attributes || (final == 'y' && LastByte == '$') || final == 't' ||
                (final == 'R' && Semicolon) || Length > LongestKey;
  if (final == 'c' && First == '?') Expecting = false; // the last answer is in
  if (!answer) ++keys;
}

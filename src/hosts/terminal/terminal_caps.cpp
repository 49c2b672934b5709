#include "hosts/terminal/terminal_caps.h"

#include "hosts/common/write_all.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr char KittyQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
} // namespace

const char TerminalQueries[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" // kitty graphics
                               "\x1b[?2026$p"                               // synchronized update
                               "\x1b[16t"                                   // cell size
                               "\x1b[14t"                                   // text area, pixels
                               "\x1b[18t"                                   // text area, cells
                               "\x1b[c";                                    // device attributes
const char* const MultiplexerQueries = TerminalQueries + (sizeof KittyQuery - 1);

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
    if (in[i + 1] == '_') { // APC ... ST: the kitty graphics answer
      size_t end = in.find("\x1b\\", i + 2);
      if (end == std::string_view::npos) break;
      if (KittyAcknowledged(in.substr(i + 2, end - i - 2))) answers.Kitty = true;
      i = end + 2;
      continue;
    }
    if (in[i + 1] != '[') {
      ++i;
      continue;
    }
    // CSI: parameters and intermediates up to the final byte.
    size_t j = i + 2;
    while (j < in.size() && !(in[j] >= 0x40 && in[j] <= 0x7E)) ++j;
    if (j >= in.size()) break;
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

TerminalGraphics ChooseTerminalGraphics(const TerminalEnvironment& env,
                                        const TerminalAnswers& answers) {
  bool inTmux = env.Tmux && *env.Tmux;
  if (answers.Kitty) return TerminalGraphics::Kitty;
  if (!inTmux && !answers.Answered &&
      ((env.KittyWindow && *env.KittyWindow) || Is(env.Term, "xterm-kitty")))
    return TerminalGraphics::Kitty;
  if (answers.Sixels) return TerminalGraphics::Sixels;
  if (Is(env.ColorTerm, "truecolor") || Is(env.ColorTerm, "24bit") || Has(env.Term, "direct") ||
      Is(env.Term, "xterm-kitty") || Is(env.TermProgram, "WezTerm") ||
      Is(env.TermProgram, "iTerm.app"))
    return TerminalGraphics::Symbols;
  if (Has(env.Term, "256")) return TerminalGraphics::Colours256;
  return TerminalGraphics::Colours16;
}

int TerminalKeyReader::Take(std::string_view bytes) {
  int keys = 0;
  for (char byte : bytes) {
    unsigned char c = static_cast<unsigned char>(byte);
    switch (At) {
    case State::Ground:
      if (c == 0x1b) {
        At = State::Escape;
      } else if ((c & 0xC0) != 0x80) { // a UTF-8 continuation byte belongs to the key before it
        ++keys;
        if (c == 0x11) Quit = true; // Ctrl+Q
      }
      break;
    case State::Escape:
      TakeAfterEscape(c, keys);
      break;
    case State::Csi:
      TakeInCsi(c, keys);
      break;
    case State::String:
      if (c == 0x1b) At = State::StringEscape;
      break;
    case State::StringEscape:
      At = c == '\\' ? State::Ground : c == 0x1b ? State::StringEscape : State::String;
      break;
    case State::Ss3:
      keys += Counted ? 0 : 1;
      At = State::Ground;
      break;
    }
    if (At == State::Ground) Counted = false;
  }
  if (At == State::Escape && !Expecting && !Counted) {
    // Escape on its own at the end, with no answer on its way: the Escape key (what follows
    // it in the next read, if anything, is then part of the same press).
    ++keys;
    Counted = true;
  }
  return keys;
}

void TerminalKeyReader::TakeAfterEscape(unsigned char c, int& keys) {
  if (c == '[') {
    At = State::Csi;
    First = LastByte = 0;
    Semicolon = false;
    Length = 0;
  } else if (c == '_' || c == 'P') { // APC or DCS up to ST: an answer
    At = State::String;
  } else if (c == 'O') { // SS3: F1-F4 and the keypad
    At = State::Ss3;
  } else if (c == 0x1b) {
    keys += Counted ? 0 : 1; // Escape, then whatever the next one starts
    Counted = false;
  } else {
    keys += Counted ? 0 : 1; // Alt with a key, or Escape then a key: one press
    if (c == 0x11) Quit = true;
    At = State::Ground;
  }
}

void TerminalKeyReader::TakeInCsi(unsigned char c, int& keys) {
  if (c >= 0x40 && c <= 0x7E) {
    EndCsi(static_cast<char>(c), keys);
    At = State::Ground;
  } else {
    if (Length == 0) First = static_cast<char>(c);
    LastByte = static_cast<char>(c);
    Semicolon = Semicolon || c == ';';
    ++Length;
  }
}

void TerminalKeyReader::EndCsi(char final, int& keys) {
  // No key sends a sequence this long; an answer may.
  constexpr size_t LongestKey = 16;
  bool answer = (final == 'c' && First == '?') || (final == 'y' && LastByte == '$') ||
                final == 't' || (final == 'R' && Semicolon) || Length > LongestKey;
  if (final == 'c' && First == '?') Expecting = false; // the last answer is in
  if (!answer && !Counted) ++keys;
}

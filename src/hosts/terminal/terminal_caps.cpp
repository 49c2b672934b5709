#include "hosts/terminal/terminal_caps.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

const char TerminalQueries[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" // kitty graphics
                               "\x1b[?2026$p"                               // synchronized update
                               "\x1b[16t"                                   // cell size
                               "\x1b[14t"                                   // text area, pixels
                               "\x1b[18t"                                   // text area, cells
                               "\x1b[c";                                    // device attributes

namespace {

// The numeric parameters of a control sequence's body ("62;4;22" -> 62, 4, 22).
std::vector<int> Parameters(std::string_view body) {
  std::vector<int> values;
  int value = 0;
  bool any = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 1000000) value = 1000000;
      any = true;
    } else if (c == ';') {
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

} // namespace

size_t ParseTerminalAnswers(std::string_view in, TerminalAnswers& answers) {
  int textWidth = 0, textHeight = 0, columns = 0, rows = 0;
  for (size_t i = 0; i < in.size();) {
    if (in[i] != '\x1b' || i + 1 >= in.size()) {
      ++i;
      continue;
    }
    if (in[i + 1] == '_') { // APC ... ST: the kitty graphics answer
      size_t end = in.find("\x1b\\", i + 2);
      if (end == std::string_view::npos) break;
      std::string_view body = in.substr(i + 2, end - i - 2);
      if (body.size() > 1 && body[0] == 'G' && body.find("i=31") != std::string_view::npos &&
          body.find(";OK") != std::string_view::npos)
        answers.Kitty = true;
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
    char final = in[j];
    i = j + 1;
    if (final == 'c' && !body.empty() && body[0] == '?') {
      std::vector<int> p = Parameters(body.substr(1));
      answers.Answered = true;
      for (size_t k = 1; k < p.size(); ++k)
        if (p[k] == 4) answers.Sixels = true;
      if (answers.CellWidth == 0 && textWidth > 0 && columns > 0 && rows > 0) {
        answers.CellWidth = textWidth / columns;
        answers.CellHeight = textHeight / rows;
      }
      return i;
    }
    if (final == 'y' && body.size() > 1 && body[0] == '?' && body.back() == '$') {
      std::vector<int> p = Parameters(body.substr(1));
      if (p.size() >= 2 && p[0] == 2026 && (p[1] == 1 || p[1] == 2)) answers.Synchronized = true;
      continue;
    }
    if (final == 't') {
      std::vector<int> p = Parameters(body);
      if (p.size() < 3) continue;
      if (p[0] == 6 && p[1] > 0 && p[2] > 0) {
        answers.CellHeight = p[1];
        answers.CellWidth = p[2];
      } else if (p[0] == 4) {
        textHeight = p[1];
        textWidth = p[2];
      } else if (p[0] == 8) {
        rows = p[1];
        columns = p[2];
      }
    }
  }
  return 0;
}

TerminalAnswers AskTerminal(int inFd, int outFd, int timeoutMs, std::string& other) {
  TerminalAnswers answers;
  const char* q = TerminalQueries;
  size_t left = sizeof TerminalQueries - 1;
  while (left > 0) {
    ssize_t n = ::write(outFd, q, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return answers;
    q += n;
    left -= static_cast<size_t>(n);
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string in;
  for (;;) {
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
      return answers;
    }
  }
  // No complete answer: whatever did come stays unread by the show (it is not a key press).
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

int TakeKeyPresses(std::string& input) {
  int keys = 0;
  size_t i = 0;
  while (i < input.size()) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c != 0x1b) {
      // A UTF-8 continuation byte belongs to the key before it.
      if ((c & 0xC0) != 0x80) ++keys;
      ++i;
      continue;
    }
    if (i + 1 >= input.size()) {
      // Escape on its own at the end: the Escape key, unless the rest is on its way; kept for
      // the next call unless it is all there is.
      if (i == 0) {
        ++keys;
        ++i;
      }
      break;
    }
    char kind = input[i + 1];
    if (kind == '_' || kind == 'P') { // APC or DCS up to ST: an answer
      size_t end = input.find("\x1b\\", i + 2);
      if (end == std::string::npos) break;
      i = end + 2;
      continue;
    }
    if (kind == '[') {
      size_t j = i + 2;
      while (j < input.size() && !(input[j] >= 0x40 && input[j] <= 0x7E)) ++j;
      if (j >= input.size()) break;
      std::string_view body(input.data() + i + 2, j - i - 2);
      char final = input[j];
      bool answer = (final == 'c' && !body.empty() && body[0] == '?') ||
                    (final == 'y' && !body.empty() && body.back() == '$') || final == 't' ||
                    (final == 'R' && body.find(';') != std::string_view::npos);
      if (!answer) ++keys;
      i = j + 1;
      continue;
    }
    if (kind == 'O') { // SS3: F1-F4 and the keypad
      if (i + 2 >= input.size()) break;
      ++keys;
      i += 3;
      continue;
    }
    ++keys; // Alt with a key, or Escape then a key: one press
    i += 2;
  }
  input.erase(0, i);
  return keys;
}

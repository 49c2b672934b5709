// The terminal's answers to the host's queries, and the key reader that must tell them from
// keys.  The input is read twice: as bytes from the terminal just as they are (neither may
// crash, fed whole or in pieces), and as the makings of well-formed answers (zero bytes
// separate them; each gets its kind from its place and its figures from its bytes), which
// must be read as answers to the end, and never as a key, however they are cut up.  After
// anything at all, Ctrl+Q is a key.
#include "hosts/terminal/terminal_caps.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

int KeysIn(std::string_view bytes, size_t piece, bool expecting) {
  TerminalKeyReader reader;
  reader.ExpectAnswers(expecting);
  int keys = 0;
  for (size_t i = 0; i < bytes.size(); i += piece) keys += reader.Take(bytes.substr(i, piece));
  keys += reader.Pause();
  // Whatever came before, Ctrl+Q is a key and asks to quit.
  if (reader.Take("\x11") != 1 || !reader.QuitAsked()) std::abort();
  return keys;
}

// Well-formed answers made of `fields`, the device attributes' last.
std::string Answers(const std::vector<std::string>& fields) {
  std::string out;
  auto figures = [](const std::string& field) {
    std::string body;
    for (char c : field)
      body += (c >= '0' && c <= '9') || c == ';' ? c : static_cast<char>('0' + (c & 7));
    return body;
  };
  for (size_t i = 0; i + 1 < fields.size(); ++i) {
    switch (i % 5) {
    case 0: { // kitty's: printable, as every answer's string is
      std::string body;
      for (char c : fields[i]) {
        unsigned char u = static_cast<unsigned char>(c);
        body += u < 0x20 || u == 0x7F ? static_cast<char>('A' + (u & 15)) : c;
      }
      out += "\x1b_G" + body + "\x1b\\";
      break;
    }
    case 1:
      out += "\x1b[?" + figures(fields[i]) + "$y";
      break;
    case 2:
      out += "\x1b[6;" + figures(fields[i]) + "t";
      break;
    case 3:
      out += "\x1b[4;" + figures(fields[i]) + "t";
      break;
    case 4:
      out += "\x1b[8;" + figures(fields[i]) + "t";
      break;
    }
  }
  out += "\x1b[?" + figures(fields.empty() ? "" : fields.back()) + "c";
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  size_t piece = size ? 1 + data[0] % 16 : 1;

  TerminalAnswers parsed;
  size_t used = ParseTerminalAnswers(raw, parsed);
  if (used > raw.size() || (used && !parsed.Answered)) std::abort();
  for (bool expecting : {false, true})
    if (KeysIn(raw, raw.size() ? raw.size() : 1, expecting) < 0 ||
        KeysIn(raw, piece, expecting) < 0)
      std::abort();

  std::vector<std::string> fields(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0)
      fields.emplace_back();
    else
      fields.back() += static_cast<char>(data[i]);
  }
  std::string answers = Answers(fields);
  TerminalAnswers got;
  if (ParseTerminalAnswers(answers, got) != answers.size() || !got.Answered) std::abort();
  if (KeysIn(answers, piece, true) != 0 || KeysIn(answers, 1, true) != 0 ||
      KeysIn(answers, answers.size(), false) != 0)
    std::abort();
  return 0;
}

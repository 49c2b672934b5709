/*
 * Builds report sections as text and prints them to standard output, where a heading may stay
 * buffered until its table flushes it.
 */
#include "support/markdown.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

std::string Format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up `args`, so the writing pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is the terminator, which lands on the string's own; a failed measurement leaves
  // the text empty.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string Ratio(double value, double reference, int digits) {
  // Negated so that a NaN reference gives "-" too, like zero or a negative one.
  if (!(reference > 0)) return "-";
  return Format("%.*f", digits, value / reference);
}

void PrintHeading(const std::string& title, const std::string& paragraph) {
  std::printf("## %s\n\n%s\n\n", title.c_str(), paragraph.c_str());
}

void PrintTable(const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows) {
  auto line = [](const std::vector<std::string>& cells) {
    std::string text = "|";
    for (const std::string& cell : cells) text += " " + cell + " |";
    std::printf("%s\n", text.c_str());
  };
  line(header);
  std::printf("|%s\n",
              [&] {
                std::string rule;
                // Two columns give `|---|---|`, the first bar coming from the printf.
                for (size_t i = 0; i < header.size(); ++i) rule += "---|";
                return rule;
              }()
                  .c_str());
  for (const auto& row : rows) line(row);
  std::printf("\n");
  std::fflush(stdout);
}

double CpuMs(int clock) {
  // Zeroed, so a clock that cannot be read gives 0.
  timespec t{};
  clock_gettime(static_cast<clockid_t>(clock), &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What every benchmark prints on standard output: Markdown sections, each a `## Heading`, a short
// paragraph and a table of this run's figures with their ratios to this run's reference.
// Progress and diagnostics go to standard error.
#pragma once

#include <string>
#include <vector>

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `value` over `reference` with `digits` decimals, or "-" when there is no reference.
std::string Ratio(double value, double reference, int digits = 2);

// "## `title`" and the paragraph after it.
void PrintHeading(const std::string& title, const std::string& paragraph);

// A Markdown table: the header row, its rule, and the rows, then an empty line.
void PrintTable(const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows);

// The CPU time of `clock` (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID...) in ms.
double CpuMs(int clock);

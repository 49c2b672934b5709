// scripts/bench.sh's page: each benchmark's sections as it printed them; in place of one that
// failed or printed nothing, a line saying so, never what it printed.
#include "support/show_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

TEST(BenchPage, EachSectionAsPrintedOrALineWhereItFailed) {
  TempDir dir;
  std::string driver = dir / "driver.sh";
  std::string page = dir / "page.md";
  std::ofstream(driver) << R"(source "$1"
out=$2
section "Good" printf '## Good\n\nfigures\n\n'
section "Broken" sh -c 'printf "## Broken\n\n| stale |\n"; exit 3'
section "Silent" true
)";
  std::string command = "bash " + driver + " " + INTRO_SOURCE_DIR + "/scripts/bench.sh " + page +
                        " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadText(page),
            "## Good\n\nfigures\n\n"
            "## Broken\n\nNot measured in this run: the benchmark failed (exit code "
            "3; its messages went to standard error).\n\n"
            "## Silent\n\nNot measured in this run: the benchmark printed no "
            "figures.\n\n");
}

// The environment settings are listed in three places by hand: qx-intro --help, the README's
// Settings table and the manual page.  Every INTRO_* variable a program reads, and every value
// the README gives it, appears in all three.
#include "support/show_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace {

// The INTRO_* names the sources read: every string literal that is such a name alone.
std::set<std::string> NamesRead() {
  std::set<std::string> names;
  const std::regex literal("\"(INTRO_[A-Z0-9_]+)\"");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SourcePath("src"))) {
    std::string ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::string text = ReadText(entry.path());
    for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m)
      names.insert((*m)[1]);
  }
  return names;
}

// The README's Settings table: each variable with the values written in backticks beside it
// (on its own row and the rows that continue it).
std::map<std::string, std::set<std::string>> ReadmeTable() {
  std::string readme = ReadText(SourcePath("README.md"));
  size_t start = readme.find("## Settings");
  size_t end = readme.find("\n## ", start + 1);
  std::string section = readme.substr(start, end - start);
  std::map<std::string, std::set<std::string>> table;
  const std::regex row("\\n\\| *(`(INTRO_[A-Z0-9_]+)`)? *\\| *([^|]*)\\|");
  const std::regex value("`([^`]+)`");
  std::string current;
  for (std::sregex_iterator m(section.begin(), section.end(), row), last; m != last; ++m) {
    if ((*m)[2].matched) current = (*m)[2];
    if (current.empty()) continue;
    std::string values = (*m)[3];
    table[current];
    for (std::sregex_iterator v(values.begin(), values.end(), value), e; v != e; ++v)
      table[current].insert((*v)[1]);
  }
  return table;
}

bool HasWord(const std::string& text, const std::string& word) {
  std::regex whole("(^|[^A-Za-z0-9_])" + std::regex_replace(word, std::regex("[.|+]"), "\\$&") +
                   "($|[^A-Za-z0-9_])");
  return std::regex_search(text, whole);
}

} // namespace

TEST(SettingsList, EveryVariableReadIsInTheHelpTheReadmeAndTheManualPage) {
  std::set<std::string> read = NamesRead();
  ASSERT_GE(read.size(), 5u); // the search finds them at all
  TempDir dir;
  ProcessResult help = RunProcess({BinaryPath("qx-intro"), "--help"}, dir.Path());
  ASSERT_EQ(help.ExitCode, 0);
  std::map<std::string, std::set<std::string>> readme = ReadmeTable();
  // The manual page without its font requests and escapes.
  std::string manual = ReadText(SourcePath("packaging/qx-intro.6"));
  manual = std::regex_replace(manual, std::regex("\\\\-"), "-");
  for (const std::string& name : read) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(HasWord(help.Stdout, name)) << "not in qx-intro --help";
    EXPECT_TRUE(readme.count(name)) << "not in the README's Settings table";
    EXPECT_NE(manual.find(".B " + name + "\n"), std::string::npos) << "not in the manual page";
    for (const std::string& value : readme[name]) {
      EXPECT_TRUE(HasWord(help.Stdout, value)) << value << " not in qx-intro --help";
      EXPECT_TRUE(HasWord(manual, value)) << value << " not in the manual page";
    }
  }
  // And nothing listed that no program reads.
  for (const auto& [name, values] : readme) EXPECT_TRUE(read.count(name)) << name;
}

// The README's development list names every script of scripts/.
TEST(SettingsList, TheReadmeNamesEveryScript) {
  std::string readme = ReadText(SourcePath("README.md"));
  for (const auto& entry : std::filesystem::directory_iterator(SourcePath("scripts"))) {
    std::string name = "scripts/" + entry.path().filename().string();
    EXPECT_NE(readme.find("`" + name), std::string::npos) << name;
  }
}

// The data file names are written once, in platform/data_file_names.h; the build reads them
// from there for what it installs and what a page fetches.  It must read the same names.
#include "platform/data_file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

TEST(DataFileNames, TheBuildReadsTheShowsNamesAndEachIsInTheDataFolder) {
  std::vector<std::string> fromBuild;
  std::istringstream list(INTRO_DATA_FILES_FROM_BUILD);
  for (std::string name; std::getline(list, name, ',');) fromBuild.push_back(name);
  ASSERT_EQ(fromBuild.size(), std::size(DataFileNames)) << INTRO_DATA_FILES_FROM_BUILD;
  for (size_t i = 0; i < fromBuild.size(); ++i) {
    EXPECT_EQ(fromBuild[i], DataFileNames[i]);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(INTRO_SOURCE_DIR) / "data" /
                                                 DataFileNames[i]))
        << DataFileNames[i];
  }
}

// The program's icons: make_icons reproduces the committed files, one square PNG per size.
#include "support/show_support.h"

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

// Each byte is widened before the shift, so a top byte of 0x80 or more cannot run into an int's
// sign bit. Bytes 00 00 02 00 give 512; at() throws if the four bytes run past the end.
uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b.at(at)} << 24 | uint32_t{b.at(at + 1)} << 16 | uint32_t{b.at(at + 2)} << 8 |
         b.at(at + 3);
}

TEST(Icons, ToolReproducesTheCommittedFiles) {
  TempDir dir;
  ProcessResult r = RunProcess({BinaryPath("make_icons"), dir.Path()}, "");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  // Sets make the comparison independent of directory order, and a missing file or a stray one
  // fails it.
  std::set<std::string> made, committed;
  for (const auto& e : fs::directory_iterator(dir.Path())) made.insert(e.path().filename());
  for (const auto& e : fs::directory_iterator(SourcePath("packaging/icons")))
    committed.insert(e.path().filename());
  EXPECT_EQ(made, committed) << "run make_icons packaging/icons to bring them up to date";
  for (const std::string& name : made) {
    std::vector<uint8_t> bytes = ReadBytes(dir / name);
    EXPECT_TRUE(bytes == ReadBytes(SourcePath("packaging/icons/") + name))
        << name << " differs: run make_icons packaging/icons to bring it up to date";
    // qx-intro-N.png is N x N: the IHDR chunk's width and height.
    ASSERT_GE(bytes.size(), 24u) << name;
    // The prefix "qx-intro-" is nine characters, so "qx-intro-16.png" leaves "16.png" and stoul
    // stops at the dot.
    uint32_t size = static_cast<uint32_t>(std::stoul(name.substr(9)));
    EXPECT_EQ(BigEndian(bytes, 16), size) << name;
    EXPECT_EQ(BigEndian(bytes, 20), size) << name;
  }
  // Two empty directories would compare equal and skip the loop, so two names are required
  // outright.
  EXPECT_TRUE(made.count("qx-intro-16.png") && made.count("qx-intro-512.png"));
}

} // namespace

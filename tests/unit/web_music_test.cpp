// The page's music: render_web_music reproduces the committed rendering byte for byte, and it
// says what it was rendered from and where its loop is.
#include "support/show_support.h"

#include <string>

namespace {

TEST(WebMusic, ToolReproducesCommittedFiles) {
  TempDir dir;
  ProcessResult run =
      RunProcess({BinaryPath("render_web_music"), SourcePath("data"), dir.Path()}, dir.Path());
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  for (const char* name : {"music.opus", "music.json"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> made = ReadBytes(dir / name);
    std::vector<uint8_t> committed = ReadBytes(SourcePath(std::string("src/hosts/web/") + name));
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(made == committed) << "run render_web_music data src/hosts/web to regenerate it";
  }
  // One pass of 76.8 s at 48 kHz, and the seam where the next begins.
  std::vector<uint8_t> json = ReadBytes(dir / "music.json");
  std::string info(json.begin(), json.end());
  EXPECT_NE(info.find("\"loopStart\": 114, \"loopEnd\": 3686514"), std::string::npos) << info;
}

} // namespace

// The editor's shared services: files below the installation root, rounding,
// list positions and the fitting of the frame into a screen area.
#include "editorutil.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "records.h"

namespace {

class HomeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qnhomeXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    const char* old = std::getenv("QNHOME");
    if (old) saved_ = old;
    hadHome_ = old != nullptr;
    setenv("QNHOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadHome_)
      setenv("QNHOME", saved_.c_str(), 1);
    else
      unsetenv("QNHOME");
    std::filesystem::remove_all(root_);
  }
  std::string root_, saved_;
  bool hadHome_ = false;
};

TEST_F(HomeFiles, PathsBelowTheRoot) {
  ASSERT_EQ(makeHomeDir("/programs"), 0);
  EXPECT_EQ(makeHomeDir("/programs"), 0) << "an existing directory is success";
  EXPECT_EQ(makeHomeDir("/missing/parent/dir"), -1);

  FILE* f = openHomeFile("/programs/lettrino.prf", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  struct stat st;
  EXPECT_EQ(stat((root_ + "/programs/lettrino.prf").c_str(), &st), 0);

  // A path that already names the root is used as it stands.
  f = openHomeFile((root_ + "/programs/lettrino.prf").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  EXPECT_EQ(openHomeFile("/programs/none.prf", "rb"), nullptr);
  EXPECT_EQ(removeHomeFile("/programs/lettrino.prf"), 0);
  EXPECT_NE(stat((root_ + "/programs/lettrino.prf").c_str(), &st), 0);
  EXPECT_NE(removeHomeFile("/programs/lettrino.prf"), 0);
  EXPECT_EQ(removeHomeDir("/programs"), 0);

  unsetenv("QNHOME");
  EXPECT_EQ(openHomeFile("/programs/lettrino.prf", "rb"), nullptr);
  EXPECT_EQ(openHomeFile(nullptr, "rb"), nullptr);
}

TEST(EditorUtilities, RoundToInt) {
  const std::pair<double, int32_t> cases[] = {
      {2.5, 3}, {-2.5, -3}, {-0.4, 0}, {0.49999, 0}, {1e12, INT32_MAX}, {-1e12, INT32_MIN}, {0.0, 0}};
  for (const auto& [in, out] : cases) EXPECT_EQ(roundToInt(in), out) << in;
}

TEST(EditorUtilities, NodePositions) {
  NodeList list{}, other{};
  Node nodes[4] = {};
  for (int i = 0; i < 3; ++i) appendNode(&list, &nodes[i]);
  appendNode(&other, &nodes[3]);
  EXPECT_EQ(getNodePosition(&list, &nodes[0]), 1u);
  EXPECT_EQ(getNodePosition(&list, &nodes[2]), 3u);
  EXPECT_EQ(getNodePosition(&list, &nodes[3]), 0u);
  EXPECT_EQ(getNodePosition(&list, nullptr), 0u);
  EXPECT_EQ(getNodePosition(nullptr, &nodes[0]), 0u);
}

TEST(EditorUtilities, FitDocumentToArea) {
  TitleDocument doc{};
  // A 720 x 576 frame of square pixels into a 1440 x 1200 area.
  fitDocumentToArea(&doc, 720, 576, 1000, 1440, 1200, 1000, 1440, 1200);
  EXPECT_EQ(doc.displayedWidth, 1440);
  EXPECT_EQ(doc.displayedHeight, 1152);
  EXPECT_DOUBLE_EQ(doc.scaleX, 2.0);
  EXPECT_DOUBLE_EQ(doc.scaleY, 2.0);
  EXPECT_EQ(doc.offsetX, 0);
  EXPECT_EQ(doc.offsetY, 24);
  fitDocumentToArea(nullptr, 720, 576, 1000, 1440, 1200, 1000, 1440, 1200);
}

}  // namespace

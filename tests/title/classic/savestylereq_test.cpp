// The save-style requester over a classic style library made at test time:
// its lists without system categories, the name field, and a category
// deleted with its files while its sub-folders stay.
#include "savestylereq.h"

#include "title/classic/libraryfixture.h"
#include "title/x3/x3fixture.h"

namespace x3test {
namespace {

using libraryfixture::Style;
using libraryfixture::writeBytes;
using libraryfixture::writeStyle;
using libraryfixture::writeUci;

class SaveStyleReq : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    useNewGui = 0;
    root_ = fs::path(home_) / "programs/lettrino/styles";
  }
  void TearDown() override {
    closeSaveStyleRequester(&req_);
    std::error_code ec;
    fs::remove_all(root_, ec);
    FullRun::TearDown();
  }
  void category(const std::string& name, const std::u16string& display, bool system = false) {
    writeUci(root_ / (name + ".uci"), display);
    fs::create_directories(root_ / name);
    if (system) writeBytes(root_ / name / "systemdir", {'1'});
  }
  std::vector<std::u16string> rows(VgHandle list) { return info(list).rows; }

  fs::path root_;
  SaveStyleRequester req_;
};

TEST_F(SaveStyleReq, ListsLeaveOutSystemCategoriesAndDeletingKeepsSubFolders) {
  category("alpha_0000", u"Alpha");
  category("beta_0000", u"Beta");
  category("factory_0000", u"Factory", true);
  // Names come from the name files alone: Alpha's have no style files.
  for (const char* n : {"a2", "a1"})
    writeStyle(root_ / "alpha_0000", "alpha_0000", n, Style{1, std::u16string(n, n + 2), 0, false, ".uci"});
  writeStyle(root_ / "beta_0000", "beta_0000", "b1", Style{2, u"Bee", 8, true, ".uci"});
  writeBytes(root_ / "beta_0000" / "sub" / "keep.txt", {'k'});

  TitleChar style = plainTemplate();
  std::strcpy(style.styleCategory, "beta_0000");
  std::memcpy(style.displayName, u"A name of sixteen", 32);  // 16 units, no terminator
  ASSERT_EQ(createSaveStyleRequester(&req_, &style), 1u);
  EXPECT_EQ(rows(req_.categoryList), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  EXPECT_EQ(info(req_.categoryList).current, 1);
  EXPECT_EQ(rows(req_.styleNameList), (std::vector<std::u16string>{u"Bee"}));
  EXPECT_EQ(info(req_.styleNameField).text, u"A name of sixtee");
  EXPECT_TRUE(info(req_.deleteCategoryButton).enabled);
  // The lists never hold a system category; were one selected, the button
  // that would delete it is greyed.
  req_.currentCategory->isSystem = 1;
  updateCategoryDeleteButton(&req_);
  EXPECT_FALSE(info(req_.deleteCategoryButton).enabled);
  req_.currentCategory->isSystem = 0;
  updateCategoryDeleteButton(&req_);
  EXPECT_TRUE(info(req_.deleteCategoryButton).enabled);
  uintptr_t data = 0;
  vgGetElementInfo(req_.categoryPanel, req_.categoryList, 0xF, &data);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "beta_0000");

  EXPECT_EQ(deleteStyleCategory(&req_, &style), 1u);
  for (const char* gone : {"beta_0000.uci", "beta_0000/b1.stl", "beta_0000/b1.pic", "beta_0000/b1.uci"})
    EXPECT_FALSE(fs::exists(root_ / gone)) << gone;
  EXPECT_TRUE(fs::exists(root_ / "beta_0000" / "sub" / "keep.txt"));
  EXPECT_TRUE(fs::exists(root_ / "factory_0000.uci"));
  EXPECT_EQ(rows(req_.categoryList), (std::vector<std::u16string>{u"Alpha"}));
  EXPECT_EQ(info(req_.categoryList).current, 0);
  EXPECT_STREQ(req_.currentCategory->name, "alpha_0000");
  EXPECT_EQ(rows(req_.styleNameList), (std::vector<std::u16string>{u"a1", u"a2"}));
  closeSaveStyleRequester(&req_);
  closeSaveStyleRequester(&req_);  // a second close is harmless
}

TEST_F(SaveStyleReq, OnlySystemCategoriesOpenNoWindow) {
  category("factory_0000", u"Factory", true);
  TitleChar style = plainTemplate();
  EXPECT_EQ(createSaveStyleRequester(&req_, &style), 0u);
  EXPECT_EQ(req_.request.panel, 0u);
  EXPECT_EQ(countNodes(&req_.categories), 0u);
}

}  // namespace
}  // namespace x3test

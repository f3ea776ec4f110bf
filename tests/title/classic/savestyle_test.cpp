// The category creation of the save-style requester: the display-name file as
// an independent reader reads it, the message for a category that exists, an
// empty name, and a write that fails half-way.
#include "../classic/savestyle.h"

#include <gtest/gtest.h>

#include "panelsession.h"
#include "panelkit.h"
#include "stylefile.h"

using namespace paneltest;

namespace {

class SaveStyle : public PanelSession {
 protected:
  void SetUp() override {
    PanelSession::SetUp();
    styles_ = suiteRoot() + CLASSIC_STYLES_FOLDER;
    fs::remove_all(styles_);
    fs::create_directories(styles_);
  }
  // The files of the styles folder.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(styles_))
      out.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string readNameFile(const std::string& name) const {
    return pythonNameFile(styles_ + name, suiteRoot() + "/uci.txt");
  }

  std::string styles_;
};

TEST_F(SaveStyle, NewCategory) {
  const std::string language = resGetLanguage() ? resGetLanguage() : "";
  ASSERT_EQ(addStyleCategory(u"Gold Letters"), 1u);
  EXPECT_EQ(files(), (std::vector<std::string>{"GoldLetters_0001.uci", "GoldLetters_0001/"}));
  EXPECT_EQ(readNameFile("GoldLetters_0001.uci"), "'" + language + ": Gold Letters\\r\\n'");

  // The same name again: the user is told, nothing is made.
  qnguiScriptAction([] {
    // The requester was handed the editor's message text.
    const intptr_t message = reinterpret_cast<intptr_t>(resGetString(editorStrings, 1405));
    bool shown = false;
    std::string calls;
    for (const QnguiCall& call : qnguiJournal()) {
      calls += call.name + " ";
      for (intptr_t arg : call.args) shown |= arg == message;
    }
    EXPECT_TRUE(shown) << calls;
    vreqCloseActualRequester(1);
  });
  EXPECT_EQ(addStyleCategory(u"Gold Letters"), 0u);
  EXPECT_EQ(qnguiScriptPending(), 0u);
  EXPECT_EQ(addStyleCategory(u""), 0u);
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(SaveStyle, FailedWriteRemovesTheNameFile) {
  const uint32_t result = underOneByteFileLimit([] { return addStyleCategory(u"Silver"); });
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(files().empty()) << "no half-written name file, no directory";
}

}  // namespace

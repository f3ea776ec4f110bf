// The file requester over named items: the items it lists, the path and
// display name it answers, the name files it makes, renews and removes, and
// the answers that do not fit the caller's buffers.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "qnvelmgui_driver.h"
#include "qnzxtoollib.h"
#include "vreq_test_support.h"
#include "vreqbase.h"

namespace {

using namespace vreqtest;

// The newest shown gadget of a kind: the one of the requester on top.
VgHandle newest(const std::string& kind) {
  VgHandle found = 0;
  for (VgHandle h : qnguiGadgets()) {
    QnguiGadgetInfo g;
    if (qnguiGadget(h, &g) && g.kind == kind && g.visible) found = h;
  }
  return found;
}

class VreqFileRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempHome;
    qnguiReset();
    ASSERT_EQ(vreqInit(), 0);
  }
  static void TearDownTestSuite() {
    vreqExit();
    delete home_;
  }
  void SetUp() override {
    qnguiReset();
    fs::remove_all(items());
    fs::create_directories(items());
    ASSERT_EQ(zxtlUcFnWriteUcn(items().c_str(), "b1", u"Beta"), 0);
    ASSERT_EQ(zxtlUcFnWriteUcn(items().c_str(), "a1", u"alpha"), 0);
    // A style-category name file in the other form.
    std::vector<uint8_t> uci{0xFF, 0xFE};
    for (char16_t u : std::u16string(u"en: Gamma\r\n")) uci.insert(uci.end(), {uint8_t(u), uint8_t(u >> 8)});
    writeBytes(items() / "g1.uci", uci);
    writeBytes(items() / "stray.txt", {'x'});
  }
  void TearDown() override { EXPECT_TRUE(qnguiFailures().empty()) << qnguiFailures().front(); }

  static fs::path items() { return home_->root() / "velmorande/save/items"; }

  struct Answer {
    int32_t rc;
    uint32_t result;
    std::string path;
    std::u16string name;
    std::vector<std::u16string> rows;
  };
  static Answer request(uint32_t mode, std::function<void()> script, uint32_t pathSize = 300,
                        uint32_t nameSize = 300, const char* directory = "/velmorande/save/items/") {
    Answer a;
    qnguiScriptAction([&a, script] {
      QnguiGadgetInfo g;
      if (qnguiGadget(newest("list view"), &g)) a.rows = g.rows;
      script();
    });
    char path[300] = "untouched";
    XCHAR name[300] = u"untouched";
    FileRequestDescriptor d{u"Items", directory, nullptr, mode, path, pathSize, name, nameSize, 0};
    a.rc = vreqFileRequest(&d);
    a.result = d.result;
    a.path = path;
    a.name = name;
    return a;
  }
  static std::function<void()> pick(long line) {
    return [line] {
      qnguiScriptPress(newest("list view"), line);
      qnguiScriptKey(VG_KEY_RETURN);
    };
  }
  static std::function<void()> type(const XCHAR* text, std::vector<uint16_t> keys = {VG_KEY_RETURN}) {
    return [text, keys] {
      qnguiScriptEdit(newest("input"), text);
      for (uint16_t k : keys) qnguiScriptKey(k);
    };
  }
  static TempHome* home_;
};

TempHome* VreqFileRequest::home_ = nullptr;

TEST_F(VreqFileRequest, LoadAnswersThePickedItem) {
  Answer a = request(VREQ_FILE_LOAD, pick(1));
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.rows, (std::vector<std::u16string>{u"alpha", u"Beta", u"Gamma"}));
  EXPECT_EQ(a.result, 1u);
  EXPECT_EQ(a.path, (items() / "b1").string());
  EXPECT_EQ(a.name, u"Beta");
  // A directory that already holds the root is used as it is.
  Answer full = request(VREQ_FILE_LOAD, pick(2), 300, 300, items().c_str());
  EXPECT_EQ(full.path, (items() / "g1").string());
  EXPECT_EQ(full.name, u"Gamma");
}

TEST_F(VreqFileRequest, AnswersThatDoNotFitGiveCancel) {
  const size_t pathLength = (items() / "b1").string().size();
  struct Case {
    uint32_t pathSize, nameSize, result;
  };
  for (const Case& c : {Case{uint32_t(pathLength + 1), 5, 1}, Case{uint32_t(pathLength), 5, 2},
                        Case{uint32_t(pathLength + 1), 4, 2}}) {
    SCOPED_TRACE(std::to_string(c.pathSize) + " " + std::to_string(c.nameSize));
    qnguiReset();
    Answer a = request(VREQ_FILE_LOAD, pick(1), c.pathSize, c.nameSize);
    EXPECT_EQ(a.result, c.result);
    if (c.result == 2) {
      EXPECT_EQ(a.path, "untouched");
    }
  }
  qnguiReset();
  EXPECT_EQ(request(VREQ_FILE_SAVE, type(u"Delta"), 300, 5).result, 2u);
  EXPECT_FALSE(fs::exists(items() / "Delta_0001.ucn"));
}

TEST_F(VreqFileRequest, SaveMakesANewItemOrAsksBeforeReusingOne) {
  Answer fresh = request(VREQ_FILE_SAVE, type(u"Delta"));
  EXPECT_EQ(fresh.result, 1u);
  EXPECT_EQ(fresh.path, (items() / "Delta_0001").string());
  char16_t name[64];
  ASSERT_EQ(zxtlUcFnReadUcn(items().c_str(), "Delta_0001", name, 64), 0);
  EXPECT_EQ(std::u16string(name), u"Delta");

  // No to the question keeps the requester open; Cancel then ends it.
  qnguiReset();
  Answer no = request(VREQ_FILE_SAVE, type(u"Beta", {VG_KEY_RETURN, VG_KEY_ESCAPE, VG_KEY_ESCAPE}));
  EXPECT_EQ(no.result, 2u);
  qnguiReset();
  Answer yes = request(VREQ_FILE_SAVE, type(u"Beta", {VG_KEY_RETURN, VG_KEY_RETURN}));
  EXPECT_EQ(yes.result, 1u);
  EXPECT_EQ(yes.path, (items() / "b1").string());
  EXPECT_FALSE(fs::exists(items() / "Beta_0001.ucn"));
}

TEST_F(VreqFileRequest, DeleteRemovesTheNameFile) {
  Answer a = request(VREQ_FILE_DELETE, pick(0));
  EXPECT_EQ(a.result, 1u);
  EXPECT_EQ(a.path, (items() / "a1").string());
  EXPECT_FALSE(fs::exists(items() / "a1.ucn"));
  EXPECT_TRUE(fs::exists(items() / "b1.ucn"));
}

TEST_F(VreqFileRequest, Failures) {
  errno = 0;
  EXPECT_EQ(vreqFileRequest(nullptr), -1);
  EXPECT_EQ(errno, 0x1330001);
  FileRequestDescriptor d{};
  d.result = 7;
  errno = 0;
  EXPECT_EQ(vreqFileRequest(&d), -1);
  EXPECT_EQ(errno, 0x133001C);
  EXPECT_EQ(d.result, 7u);
  qnguiFailNext("vgAddListview");
  Answer a = request(VREQ_FILE_LOAD, [] {});
  EXPECT_EQ(a.rc, -1);
  EXPECT_EQ(a.result, 2u);
  EXPECT_TRUE(qnguiRootPanels().empty());
  qnguiReset();  // the unused script step
}

}  // namespace

// The host style requester: what the host's style record carries out of the
// current attributes and the box shadow, what comes back of a chosen style,
// and the font requester opened on the cursor character.
#include <cstring>

#include "hoststyle.h"
#include "qnftsupport.h"
#include "qnvelmtitle_test.h"
#include "txlib.h"
#include "x3fixture.h"

using namespace x3test;

namespace {

uint32_t word(const uint8_t* r, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, r + at, 4);
  return v;
}
void setWord(uint8_t* r, size_t at, uint32_t v) { std::memcpy(r + at, &v, 4); }

// What the host's requester saw, and what its user answers.
struct HostUser {
  std::vector<uint8_t> seen;
  std::u16string sample, font;
  int32_t aspect = 0;
  uint32_t value0C = 0;
  std::function<void(uint8_t*)> choose;  // null: the user chooses nothing
};

int32_t hostScript(VtStyleRequest* request, void* user) {
  auto* u = static_cast<HostUser*>(user);
  u->seen.assign(request->style, request->style + VT_SAVE_STYLE_SIZE);
  u->sample = request->sample;
  u->font = request->fontName;
  u->aspect = request->aspect;
  u->value0C = request->value0C;
  if (u->choose)
    u->choose(request->style);
  else
    request->flags |= VT_STYLE_NOTHING_CHOSEN;
  return 0;
}

// Texture settings of a plain colour, as the texture library makes them.
TextureSettings colourSettings(uint32_t colour) {
  TextureSettings s{};
  TxPrefs* prefs = txAllocPrefs(0);
  txSetColor(prefs, colour, 2);
  std::memcpy(s.bytes, prefs, TEXTURE_SETTINGS_SIZE);
  txFreePrefs(prefs, 0);
  return s;
}
TextureSettings patternSettings(uint8_t seed) {
  TextureSettings s{};
  TxPrefs* prefs = txAllocPrefs(0);
  txSetPrefsFileName(prefs, "marble_0000/marble_01.jpg", 0);
  std::memcpy(s.bytes, prefs, TEXTURE_SETTINGS_SIZE);
  txFreePrefs(prefs, 0);
  s.bytes[TEXTURE_SETTINGS_SIZE - 1] = seed;
  return s;
}

class HostStyle : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    liteMode = 1;
    qnvelmtitleTestReset();
    qnvelmtitleTestSetStyleScript(hostScript, &user_);
    box_ = oneBox(u"ab");
    doc_.pixelAspect = 1093.75;
  }
  void TearDown() override {
    qnvelmtitleTestReset();
    liteMode = 0;
    FullRun::TearDown();
  }
  HostUser user_;
  TitleBox* box_ = nullptr;
};

TEST_F(HostStyle, RecordCarriesTheLookOutAndBack) {
  TitleChar& a = currentAttributes;
  a.face.fillType = FILL_COLOR;
  a.face.color = 0x51F05AFF;
  a.border.fillType = FILL_COLOR;
  a.border.color = 0x10808010;
  a.borderWidth = 10;
  a.side.fillType = FILL_LIBRARY_TEXTURE;
  a.side.textureSettings = patternSettings(7);
  a.depth3D = 25;
  a.direction3D = 2;
  a.italic = 1;
  a.softEdge = 3;
  box_->shadowFill.fillType = FILL_LIBRARY_TEXTURE;
  box_->shadowFill.textureSettings = patternSettings(9);
  box_->shadowFill.color = 0x20808080;
  box_->shadowDistance = 5;
  box_->shadowDirection = 8;
  box_->shadowBlur = -7;
  const TextureSettings faceTexture = patternSettings(3);
  user_.choose = [&](uint8_t* r) {
    setWord(r, 0x04, 0x2);  // the face becomes the texture at 0x1D0
    std::memcpy(r + 0x1D0, faceTexture.bytes, TEXTURE_SETTINGS_SIZE);
    setWord(r, 0x08, 0);    // not italic
    setWord(r, 0x20, 44);   // degrees
    setWord(r, 0x40, 0x105);
    const TextureSettings border = colourSettings(0x7F4040FF);
    std::memcpy(r + 0x240, border.bytes, TEXTURE_SETTINGS_SIZE);
  };
  requestHostStyle();

  const uint8_t* s = user_.seen.data();
  ASSERT_EQ(user_.seen.size(), VT_SAVE_STYLE_SIZE);
  EXPECT_EQ(user_.sample, u"Abc");
  EXPECT_EQ(user_.font, u"Sans");
  EXPECT_EQ(user_.aspect, 1093);
  EXPECT_EQ(user_.value0C, 100u);
  struct Out {
    size_t at;
    uint32_t value;
  };
  for (const Out& o : {Out{0x04, 0}, Out{0x08, 2}, Out{0x0C, 0x51F05AFF}, Out{0x10, 0}, Out{0x14, 3},
                       Out{0x18, 0x10808010}, Out{0x1C, 0xFF}, Out{0x20, 315}, Out{0x24, 2}, Out{0x28, 0x20808080},
                       Out{0x2C, 25}, Out{0x30, 2}, Out{0x34, 0}, Out{0x3C, uint32_t(-3)}, Out{0x40, 3}})
    EXPECT_EQ(word(s, o.at), o.value) << std::hex << o.at;
  // A colour border goes as settings made from its colour; textures as they are.
  TxPrefs* prefs = txAllocPrefs(0);
  std::memcpy(prefs, s + 0x240, TEXTURE_SETTINGS_SIZE);
  EXPECT_EQ(txGetColor(prefs, 1), 1u);
  EXPECT_EQ(txGetColor(prefs, 0), 0x10808010u);
  txFreePrefs(prefs, 0);
  EXPECT_EQ(std::memcmp(s + 0x2B0, box_->shadowFill.textureSettings.bytes, TEXTURE_SETTINGS_SIZE), 0);
  EXPECT_EQ(std::memcmp(s + 0x320, patternSettings(7).bytes, TEXTURE_SETTINGS_SIZE), 0);

  // Back: 10 % went as 3 and comes back as 9 %; 5 pixels as 2 and back as 4.
  EXPECT_EQ(a.face.fillType, uint32_t(FILL_LIBRARY_TEXTURE));
  EXPECT_EQ(std::memcmp(a.face.textureSettings.bytes, faceTexture.bytes, TEXTURE_SETTINGS_SIZE), 0);
  EXPECT_EQ(a.borderWidth, 9);
  EXPECT_EQ(a.border.fillType, uint32_t(FILL_COLOR));
  EXPECT_EQ(a.border.color, 0x7F4040FFu);
  EXPECT_EQ(a.side.fillType, uint32_t(FILL_LIBRARY_TEXTURE));
  EXPECT_EQ(a.depth3D, 25);
  EXPECT_EQ(box_->shadowDistance, 4);
  EXPECT_EQ(box_->shadowBlur, -6);
  EXPECT_EQ(box_->shadowDirection, 1) << "44 degrees";
  EXPECT_EQ(box_->shadowFill.fillType, uint32_t(FILL_COLOR)) << "a textured shadow comes back as a colour";
  EXPECT_EQ(a.italic, 0);
  EXPECT_EQ(a.softEdge, 5) << "the low byte";
  EXPECT_EQ(qnvelmtitleTestCalls().freeStyle, 1);
}

TEST_F(HostStyle, FaceColourVersusTextureByFlag) {
  struct Case {
    uint32_t flags, colour;
    uint32_t fillType;
  };
  for (const Case& c : {Case{0x0, 0x6E28F0FF, FILL_COLOR}, Case{0x2, 0x6E28F0FF, FILL_LIBRARY_TEXTURE},
                        Case{0x1, 0x6E28F0FF, FILL_COLOR}}) {
    currentAttributes.face.fillType = FILL_LIBRARY_TEXTURE;
    currentAttributes.face.color = 0;
    user_.choose = [&](uint8_t* r) {
      setWord(r, 0x04, c.flags);
      setWord(r, 0x0C, c.colour);
      setWord(r, 0x20, 45);
    };
    requestHostStyle();
    EXPECT_EQ(word(user_.seen.data(), 0x04), 0x2u) << "a textured face is sent with the bit";
    EXPECT_EQ(word(user_.seen.data(), 0x10), 0xFFu);
    EXPECT_EQ(currentAttributes.face.fillType, c.fillType) << c.flags;
    if (c.fillType == FILL_COLOR) {
      EXPECT_EQ(currentAttributes.face.color, c.colour);
    }
    EXPECT_EQ(box_->shadowDirection, 2) << "45 degrees";
  }
}

TEST_F(HostStyle, NothingChosenOrNoRecordChangesNothing) {
  currentAttributes.borderWidth = 10;
  box_->shadowDistance = 5;
  const TitleChar before = currentAttributes;
  user_.choose = nullptr;
  requestHostStyle();
  EXPECT_EQ(qnvelmtitleTestCalls().styleRequest, 1);
  EXPECT_EQ(std::memcmp(&before, &currentAttributes, sizeof before), 0);
  EXPECT_EQ(box_->shadowDistance, 5);

  qnvelmtitleTestSetAllocFails(1);
  user_.choose = [](uint8_t* r) { setWord(r, 0x14, 20); };
  requestHostStyle();
  EXPECT_EQ(qnvelmtitleTestCalls().styleRequest, 1) << "no requester without a record";
  EXPECT_EQ(currentAttributes.borderWidth, 10);
  qnvelmtitleTestSetAllocFails(0);

  // A requester that could not run: nothing read back, the record freed.
  qnvelmtitleTestSetStyleScript([](VtStyleRequest*, void*) { return int32_t(-1); }, nullptr);
  requestHostStyle();
  EXPECT_EQ(currentAttributes.borderWidth, 10);
  const QnvelmtitleCalls calls = qnvelmtitleTestCalls();
  EXPECT_EQ(calls.freeStyle, 2) << "the two records that were made";
}

class FontForStyle : public FullRun {
 protected:
  static void SetUpTestSuite() {
    FullRun::SetUpTestSuite();
    // A user font for the requester's list.
    std::error_code ignored;
    fs::copy_file(fs::path(home_) / "ttf/Standard.ttf", fs::path(home_) / "ttf_user/Standard.ttf", ignored);
    ASSERT_EQ(ftspInit(), 0);
  }
  static void TearDownTestSuite() {
    ftspExit();
    FullRun::TearDownTestSuite();
  }
  // The font requester ends when its preview task reports that it has quit,
  // from a task of its own: the receive waits for that message as long as a
  // loaded machine may take, and no receive here waits on an empty script.
  void SetUp() override {
    FullRun::SetUp();
    qnguiSetEmptyWait(10000);
  }
};

TEST_F(FontForStyle, OkStoresTheChosenFontAndSize) {
  TitleBox* box = oneBox(u"ab", 0);  // the cursor on the paragraph marker: the box's first visible character
  box->cursor->size = 1600;          // 25 pixels
  currentAttributes.uniqueId = 77;
  qnguiScriptAction([] { qnguiScriptPress(qnguiFindGadgetWith(0, 0x39, 's'), 6); });  // 30 pixels
  qnguiScriptKey(VG_KEY_RETURN);
  EXPECT_EQ(requestFontForCurrentStyle(), 1);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  EXPECT_EQ(currentAttributes.size, 1920);
  EXPECT_EQ(currentAttributes.widthSize, 1920);
  EXPECT_EQ(currentAttributes.uniqueId, 0u) << "a chosen font ends the style's identity";
  EXPECT_NE(currentAttributes.fontName[0], 0);
  EXPECT_EQ(box->cursor->size, 1920) << "the first visible character takes the font too";
  EXPECT_EQ(std::memcmp(box->cursor->fontName, currentAttributes.fontName, sizeof box->cursor->fontName), 0);
}

TEST_F(FontForStyle, CancelOrNoCursorChangesNothing) {
  TitleBox* box = oneBox(u"ab", 0);
  box->cursor->size = 1600;  // 25 pixels
  long offered = -1;
  qnguiScriptAction([&] {
    QnguiGadgetInfo g;
    if (qnguiGadget(qnguiFindGadgetWith(0, 0x39, 's'), &g)) offered = g.value * 5;
  });
  qnguiScriptKey(VG_KEY_ESCAPE);
  const TitleChar before = currentAttributes;
  EXPECT_EQ(requestFontForCurrentStyle(), 0);
  for (const std::string& f : qnguiFailures()) ADD_FAILURE() << f;
  EXPECT_EQ(offered, 25) << "the requester opens on the cursor character's size";
  EXPECT_EQ(std::memcmp(&before, &currentAttributes, sizeof before), 0);
  EXPECT_EQ(box->cursor->size, 1600);
  currentBox->cursor = nullptr;
  EXPECT_EQ(requestFontForCurrentStyle(), 0) << "no cursor character";
}

}  // namespace

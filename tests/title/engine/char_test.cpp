// Characters and styles: defaults, copies, release, the glyph maps and the
// paragraph attributes of the cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "editorstate.h"
#include "logger_capture.h"
#include "qnapi.h"
#include "records.h"

// The texture library's calls, as the engine finds them by name: each settings
// record and requester hands out a recognisable 112-byte block.
namespace {
std::string lastPrefsFile;
int prefsLive = 0;
int requestsLive = 0;
constexpr uint8_t kPrefsByte = 0xA5;
constexpr uint8_t kRequestByte = 0x3C;
}  // namespace

extern "C" {
QN_EXPORT void* txAllocPrefs(int32_t) {
  ++prefsLive;
  void* p = std::malloc(TEXTURE_SETTINGS_SIZE);
  std::memset(p, kPrefsByte, TEXTURE_SETTINGS_SIZE);
  return p;
}
QN_EXPORT int32_t txSetPrefsFileName(void* prefs, const char* file, int32_t) {
  lastPrefsFile = file;
  static_cast<uint8_t*>(prefs)[0] = 0x01;
  return 0;
}
QN_EXPORT void txFreePrefs(void* prefs, int32_t) {
  --prefsLive;
  std::free(prefs);
}
QN_EXPORT void* txAllocRequest(int32_t) {
  ++requestsLive;
  return std::malloc(1);
}
QN_EXPORT int32_t txGetPrefs(void*, void* settings, uint32_t size) {
  std::memset(settings, kRequestByte, size);
  return 0;
}
QN_EXPORT void txFreeRequest(void* request) {
  --requestsLive;
  std::free(request);
}
}

namespace {

class GuiMode : public ::testing::Test {
 protected:
  void SetUp() override { setMode(0, 0); }
  void TearDown() override { setMode(0, 0); }
  static void setMode(uint32_t newGui, int16_t lite) {
    useNewGui = newGui;
    liteMode = lite;
  }
};

bool allBytes(const void* p, size_t n, uint8_t v) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != v) return false;
  return true;
}

std::u16string wide(const XCHAR* s) { return std::u16string(s); }

void expectDefaultStyle(const TitleChar& ch) {
  EXPECT_EQ(wide(ch.fontName), u"BRISEL");
  EXPECT_EQ(ch.legacyWord, 0u);
  const SurfaceFill* fills[] = {&ch.face, &ch.border, &ch.side};
  const uint32_t colors[] = {0xEB8080FF, 0x408080FF, 0x408080FF};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fills[i]->fillType, FILL_COLOR);
    EXPECT_EQ(fills[i]->color, colors[i]);
    EXPECT_STREQ(fills[i]->textureFolder, "concrete_0000");
    EXPECT_STREQ(fills[i]->textureFile, "concrete_03.jpg");
    EXPECT_TRUE(allBytes(fills[i]->textureSettings.bytes, TEXTURE_SETTINGS_SIZE, kRequestByte));
  }
  EXPECT_EQ(ch.borderWidth, 2);
  EXPECT_EQ(ch.bevelWidth, 0);
  EXPECT_EQ(ch.bevelSecond, 50);
  EXPECT_EQ(ch.distortionAmount, 0);
  EXPECT_EQ(ch.distortionSubdivision, 0);
  EXPECT_EQ(ch.distortionStyle, 2);
  EXPECT_EQ(ch.distortionScope, 0);
  EXPECT_EQ(ch.depth3D, 0);
  EXPECT_EQ(ch.direction3D, 0);
  EXPECT_EQ(ch.option3D, 0);
  EXPECT_STREQ(ch.overlayFolder, "geometric_0000");
  EXPECT_STREQ(ch.overlayFile, "circle_01.png");
  EXPECT_EQ(ch.overlayMode, 0);
  EXPECT_EQ(ch.overlaySize, 10);
  EXPECT_EQ(ch.maskSpacing, 50);
  EXPECT_EQ(ch.bevelLights[0].intensity, 255);
  EXPECT_EQ(ch.bevelLights[0].x, 0.0);
  EXPECT_EQ(ch.bevelLights[0].y, -1.0);
  EXPECT_EQ(ch.bevelLights[0].z, -1.0);
  EXPECT_EQ(ch.bevelLights[0].w, 1.0);
  EXPECT_DOUBLE_EQ(ch.bevelLights[0].length, std::sqrt(2.0));
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(ch.bevelLights[i].intensity, 0);
    EXPECT_EQ(ch.bevelLights[i].length, 0.0);
  }
  EXPECT_EQ(ch.size, 0x1900);
  EXPECT_EQ(ch.widthSize, 0x1900);
  EXPECT_EQ(ch.alignment, 0);
  EXPECT_EQ(ch.lineSpacing, 100);
  EXPECT_EQ(ch.tracking, 100);
  EXPECT_EQ(ch.width, 100);
  EXPECT_EQ(ch.lineIndex, -1);
  EXPECT_EQ(ch.italic, 0);
  EXPECT_EQ(ch.softEdge, 0);
  EXPECT_EQ(ch.charImage, nullptr);
  EXPECT_EQ(ch.glyphMaps, nullptr);
  EXPECT_EQ(ch.shadowImage, nullptr);
}

TEST_F(GuiMode, ClassicDefaultCharacter) {
  TitleChar* ch = allocTitleChar(nullptr);
  ASSERT_NE(ch, nullptr);
  expectDefaultStyle(*ch);
  EXPECT_EQ(ch->extension, nullptr);
  EXPECT_NE(ch->uniqueId, 0u);
  EXPECT_STREQ(ch->styleCategory, "default_0000");
  TitleChar* second = allocTitleChar(nullptr);
  EXPECT_NE(second->uniqueId, ch->uniqueId) << "every new style has its own id";
  freeTitleChar(second);
  freeTitleChar(ch);
  EXPECT_EQ(requestsLive, 0);
}

TEST_F(GuiMode, Generation3DefaultCharacter) {
  for (int16_t lite : {int16_t(0), int16_t(1)}) {
    SCOPED_TRACE(lite);
    setMode(1, lite);
    TitleChar* ch = allocTitleChar(nullptr);
    ASSERT_NE(ch, nullptr);
    expectDefaultStyle(*ch);
    EXPECT_EQ(ch->uniqueId, 0u);
    EXPECT_STREQ(ch->styleCategory, "");
    EXPECT_EQ(ch->displayName[0], 0);
    if (lite) {
      EXPECT_EQ(ch->extension, nullptr);
    } else {
      ASSERT_NE(ch->extension, nullptr);
      const TitleCharExt& ext = *ch->extension;
      EXPECT_EQ(ext.maskFill.fillType, FILL_LIBRARY_TEXTURE);
      EXPECT_EQ(lastPrefsFile, "/imagepool/alpha/vexlin3ip/masks/mask_01.png");
      EXPECT_EQ(ext.maskFill.textureSettings.bytes[0], 0x01);
      EXPECT_TRUE(allBytes(ext.maskFill.textureSettings.bytes + 1, TEXTURE_SETTINGS_SIZE - 1, kPrefsByte));
      EXPECT_EQ(ext.maskFill.mapping, 0u);
      EXPECT_EQ(ext.maskFill.textureScale, 10);
      EXPECT_EQ(prefsLive, 0) << "the settings record is freed once copied";
      // Everything else of the extension is zero.
      TitleCharExt expected{};
      expected.maskFill = ext.maskFill;
      EXPECT_EQ(std::memcmp(&ext, &expected, sizeof ext), 0);
    }
    freeTitleChar(ch);
  }
}

TEST_F(GuiMode, TemplateCopyHasItsOwnExtensionAndNoCaches) {
  setMode(1, 0);
  TitleChar* original = allocTitleChar(nullptr);
  ASSERT_NE(original, nullptr);
  original->code = 'x';
  original->extension->effectFlags = EFFECT_BORDER;
  original->extension->shadowDistance = 12;
  original->charImage = opAllocImage(4, 4, OP_IMAGE_YUVA, 0);
  original->shadowImage = opAllocImage(4, 4, OP_IMAGE_YUVA, 0);
  original->glyphMaps = allocGlyphMaps(3, 3);

  TitleChar* copy = allocTitleChar(original);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->extension, nullptr);
  EXPECT_NE(copy->extension, original->extension);
  EXPECT_EQ(copy->code, 'x');
  EXPECT_EQ(copy->extension->shadowDistance, 12);
  copy->extension->effectFlags = EFFECT_3D;
  EXPECT_EQ(original->extension->effectFlags, EFFECT_BORDER);
  EXPECT_EQ(copy->charImage, nullptr);
  EXPECT_EQ(copy->shadowImage, nullptr);
  EXPECT_EQ(copy->glyphMaps, nullptr);

  // A template without an extension gives a zeroed one.
  TitleChar bare = *original;
  bare.extension = nullptr;
  TitleChar* fromBare = allocTitleChar(&bare);
  ASSERT_NE(fromBare->extension, nullptr);
  TitleCharExt zero{};
  EXPECT_EQ(std::memcmp(fromBare->extension, &zero, sizeof zero), 0);

  freeTitleChar(fromBare);
  freeTitleChar(copy);
  freeTitleChar(original);  // its images and maps go with it (checked by the sanitizer build)
  freeTitleChar(nullptr);
}

TEST_F(GuiMode, CopyToCurrentAttributesKeepsItsOwnExtension) {
  setMode(1, 0);
  TitleCharExt ownExt{};
  currentAttributes = TitleChar{};
  currentAttributes.extension = &ownExt;
  TitleChar* ch = allocTitleChar(nullptr);
  ch->size = 0x2800;
  ch->extension->textFlags = TEXT_SMALL_CAPS;
  ch->charImage = opAllocImage(2, 2, OP_IMAGE_YUVA, 0);
  ch->glyphMaps = allocGlyphMaps(2, 2);
  ch->shadowImage = opAllocImage(2, 2, OP_IMAGE_YUVA, 0);

  copyToCurrentAttributes(ch);
  EXPECT_EQ(currentAttributes.size, 0x2800);
  EXPECT_EQ(currentAttributes.extension, &ownExt);
  EXPECT_EQ(ownExt.textFlags, TEXT_SMALL_CAPS);
  EXPECT_EQ(currentAttributes.charImage, nullptr);
  EXPECT_EQ(currentAttributes.glyphMaps, nullptr);
  EXPECT_EQ(currentAttributes.shadowImage, ch->shadowImage) << "copied, never owned";

  copyToCurrentAttributes(nullptr);
  EXPECT_EQ(currentAttributes.size, 0x2800);
  freeTitleChar(ch);
  currentAttributes = TitleChar{};
}

TEST(GlyphMaps, AllocatedZeroedAndReleased) {
  GlyphMaps* maps = allocGlyphMaps(7, 5);
  ASSERT_NE(maps, nullptr);
  EXPECT_EQ(maps->width, 7);
  EXPECT_EQ(maps->height, 5);
  EXPECT_TRUE(allBytes(maps->distanceMap, 35 * 2, 0));
  EXPECT_TRUE(allBytes(maps->coverageMap, 35, 0));
  EXPECT_TRUE(allBytes(maps->regionMap, 35, 0));
  EXPECT_TRUE(allBytes(maps->lightMap, 35 * 2, 0));
  EXPECT_EQ(maps->deepestDistance, 0.0);
  freeGlyphMaps(maps);
  freeGlyphMaps(nullptr);
  EXPECT_EQ(allocGlyphMaps(-1, 4), nullptr);
  EXPECT_EQ(allocGlyphMaps(40000, 4), nullptr) << "the width is an i16";
}

// A box holding the text of the given codes, each with its own size.
class ParagraphBox : public ::testing::Test {
 protected:
  void SetUp() override {
    box_ = std::make_unique<TitleBox>();
    markAnchor = nullptr;
    markBackward = 0;
    currentAttributes = TitleChar{};
    loggerCaptureClear();
  }
  void TearDown() override {
    for (TitleChar* ch : chars_) std::free(ch);
    markAnchor = nullptr;
    markBackward = 0;
    currentBox = nullptr;
    currentAttributes = TitleChar{};
  }
  TitleChar* add(uint16_t code, int32_t size, int32_t alignment = 0, int32_t spacing = 100) {
    auto* ch = static_cast<TitleChar*>(std::calloc(1, sizeof(TitleChar)));
    ch->code = code;
    ch->size = size;
    ch->width = size / 64;
    ch->tracking = size / 32;
    ch->alignment = alignment;
    ch->lineSpacing = spacing;
    appendNodeWithData(&box_->characters, &ch->link, reinterpret_cast<uintptr_t>(ch));
    chars_.push_back(ch);
    return ch;
  }
  size_t charErrors() const {
    size_t n = 0;
    for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE))
      if (e.level == 3 && e.file == "src\\char") ++n;
    return n;
  }
  std::unique_ptr<TitleBox> box_;
  std::vector<TitleChar*> chars_;
};

TEST_F(ParagraphBox, AttributesOfTheCursor) {
  TitleChar* m1 = add(PARAGRAPH_MARKER, 0x1900, 1, 120);
  TitleChar* a = add('a', 0x1900);
  TitleChar* b = add('b', 0x3200);
  TitleChar* m2 = add(PARAGRAPH_MARKER, 0x1900, 2, 80);
  TitleChar* c = add('c', 0x0A00);

  box_->cursor = a;
  EXPECT_EQ(getCursorFontSize(box_.get()), 20);
  EXPECT_EQ(getCursorWidth(box_.get()), 100);
  EXPECT_EQ(getCursorTracking(box_.get()), 200);
  EXPECT_EQ(getParagraphAlignment(box_.get()), 1);
  EXPECT_EQ(getParagraphLineSpacing(box_.get()), 120);

  // A block marked backwards from the cursor reports the character after it.
  markAnchor = c;
  markBackward = 1;
  EXPECT_EQ(getCursorFontSize(box_.get()), 40);
  EXPECT_EQ(getCursorWidth(box_.get()), 200);
  markBackward = 0;
  EXPECT_EQ(getCursorFontSize(box_.get()), 20);
  markAnchor = a;  // the anchor at the cursor marks nothing
  markBackward = 1;
  EXPECT_EQ(getCursorFontSize(box_.get()), 20);
  markAnchor = nullptr;

  box_->cursor = c;
  EXPECT_EQ(getParagraphAlignment(box_.get()), 2);
  box_->cursor = m2;  // a marker is its own paragraph's marker
  EXPECT_EQ(getParagraphLineSpacing(box_.get()), 80);

  setParagraphAlignment(box_.get(), 3);
  EXPECT_EQ(m2->alignment, 3);
  EXPECT_EQ(m1->alignment, 1);
  EXPECT_EQ(currentAttributes.alignment, 3);
  setParagraphLineSpacing(box_.get(), 150);
  EXPECT_EQ(m2->lineSpacing, 150);
  EXPECT_EQ(currentAttributes.lineSpacing, 150);

  currentBox = box_.get();
  setBoxAlignment(2);
  EXPECT_EQ(m1->alignment, 2);
  EXPECT_EQ(m2->alignment, 2);
  EXPECT_EQ(b->alignment, 0) << "only paragraph markers carry the alignment";
  EXPECT_EQ(charErrors(), 0u);
}

TEST_F(ParagraphBox, NothingToFind) {
  add('a', 0x1900);
  box_->cursor = chars_[0];
  EXPECT_EQ(getParagraphLineSpacing(box_.get()), 100);
  EXPECT_EQ(getParagraphAlignment(box_.get()), 0);
  setParagraphAlignment(box_.get(), 2);
  EXPECT_EQ(currentAttributes.alignment, 2);
  EXPECT_EQ(chars_[0]->alignment, 0);
  EXPECT_EQ(charErrors(), 3u);

  loggerCaptureClear();
  box_->cursor = nullptr;
  EXPECT_EQ(getCursorFontSize(box_.get()), 100);
  EXPECT_EQ(getCursorWidth(box_.get()), 100);
  EXPECT_EQ(getCursorTracking(box_.get()), 100);
  EXPECT_EQ(getCursorFontSize(nullptr), 100);
  EXPECT_EQ(charErrors(), 4u);
  loggerCaptureClear();
  EXPECT_EQ(getParagraphAlignment(nullptr), 0);
  EXPECT_EQ(charErrors(), 0u) << "a null box is not an error";
}

}  // namespace

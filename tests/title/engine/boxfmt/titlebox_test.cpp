// Boxes: the defaults of a new box, what it takes over from the current box,
// copies, and TitleBoxFormat checked against the Python reader and writer.
#include "titlebox.h"

#include <memory>

#include "boxfixture.h"
#include "legacypaths.h"
#include "recordcodec.h"
#include "title/engine/recordfields.h"

namespace {

struct BoxDeleter {
  void operator()(TitleBox* box) const { freeTitleBox(box); }
};
using BoxPtr = std::unique_ptr<TitleBox, BoxDeleter>;
struct CharDeleter {
  void operator()(TitleChar* ch) const { freeTitleChar(ch); }
};
using CharPtr = std::unique_ptr<TitleChar, CharDeleter>;

TitleChar* charAt(TitleBox* box, int n) { return reinterpret_cast<TitleChar*>(getNthNode(&box->characters, n)); }

std::u16string codesOf(TitleBox* box) {
  std::u16string s;
  for (Node* n = getFirstNode(&box->characters); n; n = getNextNode(n))
    s += reinterpret_cast<TitleChar*>(n)->code;
  return s;
}

TxPrefs prefsOf(const TextureSettings& settings) {
  TxPrefs prefs;
  std::memcpy(&prefs, settings.bytes, sizeof prefs);
  return prefs;
}

class Boxes : public TitleFiles {
 protected:
  void SetUp() override {
    TitleFiles::SetUp();
    initList(&page_.boxes);
  }
  TitleChar* templateChar() {
    templ_.reset(allocTitleChar(nullptr));
    return templ_.get();
  }
  BoxPtr newBox(const char16_t* text, TitlePage* page = nullptr, int32_t width = 200, int32_t height = 100) {
    return BoxPtr(allocTitleBox(&live_, page, text, templateChar(), 0, 0, width, height));
  }
  // The box read from file in the live document, geometry stored as in stored.
  BoxPtr readFile(const std::string& file, const TitleDocument* stored) {
    FILE* f = std::fopen(file.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    BoxPtr box(readTitleBox(&live_, stored, f));
    std::fclose(f);
    return box;
  }
  BoxPtr readMade(const std::string& description) { return readFile(pythonMake(description), &stored_); }

  CharPtr templ_;
  TitlePage page_{};
};

TEST_F(Boxes, NewBoxDefaultsFollowTheGui) {
  struct Case {
    uint32_t newGui;
    int16_t lite;
    uint32_t fillType;
    bool extension;
  };
  const Case cases[] = {
      {0, 0, FILL_COLOR, false},
      {1, 0, FILL_COLOR, true},
      {1, 1, FILL_LIBRARY_TEXTURE, false},
      {0, 1, FILL_LIBRARY_TEXTURE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "useNewGui " << c.newGui << " liteMode " << c.lite);
    setMode(c.newGui, c.lite);
    BoxPtr box = newBox(u"Ab", nullptr, 300, 120);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width, 300);
    EXPECT_EQ(box->height, 120);
    EXPECT_EQ(box->z, 0);
    EXPECT_EQ(box->marginLeft + box->marginRight + box->marginTop + box->marginBottom, 20);
    EXPECT_EQ(box->background.fillType, c.fillType);
    EXPECT_EQ(box->background.color, BOX_BACKGROUND_COLOR);
    EXPECT_EQ(txGetColor(box->background.textureSettings.bytes, 1), 1u);
    EXPECT_EQ(txGetColor(box->background.textureSettings.bytes, 0), BOX_BACKGROUND_COLOR);
    EXPECT_STREQ(box->background.textureFolder, "concrete_0000");
    EXPECT_STREQ(box->background.textureFile, "concrete_03.jpg");
    EXPECT_EQ(std::memcmp(&box->shadowFill, &box->background, sizeof(SurfaceFill)), 0);
    EXPECT_EQ(std::memcmp(&box->reservedFill, &box->background, sizeof(SurfaceFill)), 0);
    EXPECT_EQ(box->shadowDistance, 0);
    EXPECT_EQ(box->shadowDirection, 1);
    EXPECT_EQ(box->reservedShadow[1], 1);
    ASSERT_EQ(box->extension != nullptr, c.extension);
    if (box->extension) {
      EXPECT_EQ(box->extension->maskFill.fillType, FILL_LIBRARY_TEXTURE);
      EXPECT_EQ(settingsPath(box->extension->maskFill.textureSettings), BOX_DEFAULT_MASK);
      EXPECT_EQ(box->extension->flags, 0u);
    }
    EXPECT_EQ(codesOf(box.get()), std::u16string(u"\xE004" u"Ab"));
    EXPECT_EQ(box->cursor, charAt(box.get(), 3));
    EXPECT_EQ(currentAttributes.code, u'b');
  }
}

TEST_F(Boxes, NullTemplateLeavesTheBoxEmpty) {
  BoxPtr box(allocTitleBox(&live_, nullptr, u"text", nullptr, 0, 0, 10, 10));
  ASSERT_TRUE(box);
  EXPECT_EQ(countNodes(&box->characters), 0u);
  EXPECT_EQ(box->cursor, nullptr);
}

TEST_F(Boxes, BoxesStackOnAPageAndTakeTheCurrentBoxLook) {
  setMode(1, 0);
  BoxPtr first = newBox(u"a", &page_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->z, -1);
  EXPECT_EQ(page_.currentBox, first.get());

  first->marginLeft = 9;
  first->marginBottom = 11;
  first->background.color = 0x51F05AFF;
  first->shadowFill.fillType = FILL_TEXTURE_FILE;
  first->shadowDistance = 7;
  first->shadowDirection = 5;
  first->reservedShadow[2] = 4;
  first->verticalAlignment = 2;
  first->reserved29C = 0x1234;
  first->extension->flags = BOX_EXT_MASK_ON;
  first->backgroundTexture = opAllocImage(4, 2, OP_IMAGE_YUVA, 0);
  ASSERT_NE(first->backgroundTexture, nullptr);
  for (int i = 0; i < 4 * 2 * 4; ++i) first->backgroundTexture->data[i] = uint8_t(i * 7);
  currentBox = first.get();

  BoxPtr second = newBox(u"b", &page_);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->z, -2);
  EXPECT_EQ(page_.currentBox, second.get());
  EXPECT_EQ(currentBox, first.get());
  EXPECT_EQ(getLastNode(&page_.boxes), &second->link);
  EXPECT_EQ(second->marginLeft, 9);
  EXPECT_EQ(second->marginBottom, 11);
  EXPECT_EQ(second->background.color, 0x51F05AFFu);
  EXPECT_EQ(second->shadowFill.fillType, FILL_TEXTURE_FILE);
  EXPECT_EQ(second->reservedShadow[2], 4);
  EXPECT_EQ(second->verticalAlignment, 2);
  EXPECT_EQ(second->reserved29C, 0x1234);
  // The classic shadow and the generation-3 switches stay the new box's own.
  EXPECT_EQ(second->shadowDistance, 0);
  EXPECT_EQ(second->shadowDirection, 1);
  EXPECT_EQ(second->extension->flags, 0u);
  ASSERT_NE(second->backgroundTexture, nullptr);
  EXPECT_NE(second->backgroundTexture, first->backgroundTexture);
  EXPECT_EQ(std::memcmp(second->backgroundTexture->data, first->backgroundTexture->data, 4 * 2 * 4), 0);

  removeNode(&page_.boxes, &second->link);
  removeNode(&page_.boxes, &first->link);
}

TEST_F(Boxes, SetBoxTextReplacesTheCharacters) {
  BoxPtr box = newBox(u"old text");
  ASSERT_TRUE(box);
  markAnchor = charAt(box.get(), 3);
  box->firstVisible = charAt(box.get(), 2);
  EXPECT_EQ(setBoxText(box.get(), u"new", templ_.get()), 1);
  EXPECT_EQ(codesOf(box.get()), std::u16string(u"\xE004" u"new"));
  EXPECT_EQ(box->cursor, charAt(box.get(), 4));
  EXPECT_EQ(markAnchor, nullptr);
  EXPECT_EQ(box->firstVisible, nullptr);
  EXPECT_EQ(setBoxText(box.get(), u"ignored", nullptr), 1);
  EXPECT_EQ(countNodes(&box->characters), 0u);
  EXPECT_EQ(box->cursor, nullptr);
}

TEST_F(Boxes, CopiesOwnTheirCharactersAndExtensions) {
  for (uint32_t newGui : {1u, 0u}) {
    SCOPED_TRACE(testing::Message() << "useNewGui " << newGui);
    setMode(1, 0);
    BoxPtr box = newBox(u"xyz");
    ASSERT_TRUE(box);
    box->extension->flags = BOX_EXT_MASK_ON | BOX_EXT_BACKGROUND_ON;
    box->cursor = charAt(box.get(), 2);
    box->firstVisible = box->cursor;
    box->x = 33;
    setMode(newGui, 0);

    BoxPtr copy(duplicateTitleBox(&live_, box.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->x, 33);
    EXPECT_EQ(copy->link.next, nullptr);
    EXPECT_EQ(copy->firstVisible, nullptr);
    EXPECT_EQ(codesOf(copy.get()), codesOf(box.get()));
    EXPECT_EQ(copy->cursor, charAt(copy.get(), 2));
    for (int i = 1; i <= 4; ++i) EXPECT_NE(charAt(copy.get(), i), charAt(box.get(), i));
    EXPECT_NE(charAt(copy.get(), 4)->charImage, nullptr);
    EXPECT_NE(copy->boxImage, nullptr);
    EXPECT_NE(copy->boxImage, box->boxImage);
    if (newGui) {
      ASSERT_NE(copy->extension, nullptr);
      EXPECT_NE(copy->extension, box->extension);
      EXPECT_EQ(copy->extension->flags, BOX_EXT_MASK_ON | BOX_EXT_BACKGROUND_ON);
      EXPECT_NE(charAt(copy.get(), 2)->extension, nullptr);
      EXPECT_NE(charAt(copy.get(), 2)->extension, charAt(box.get(), 2)->extension);
    } else {
      EXPECT_EQ(copy->extension, nullptr);
      EXPECT_EQ(charAt(copy.get(), 2)->extension, nullptr);
    }
    // Each frees only what it owns.
    box.reset();
    EXPECT_EQ(codesOf(copy.get()), std::u16string(u"\xE004" u"xyz"));
  }
}

TEST_F(Boxes, CopyWithoutCursorEndsOnTheLastCharacter) {
  BoxPtr box = newBox(u"pq");
  ASSERT_TRUE(box);
  box->cursor = nullptr;
  BoxPtr copy(duplicateTitleBox(&live_, box.get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->cursor, charAt(copy.get(), 3));
}

TEST_F(Boxes, BoxesWithoutAPictureAreNotMade) {
  setMode(1, 0);
  // No box image can be as wide as this.
  EXPECT_EQ(newBox(u"wide", &page_, 40000, 20), nullptr);
  EXPECT_EQ(countNodes(&page_.boxes), 0u);
  EXPECT_EQ(page_.currentBox, nullptr);

  BoxPtr box = newBox(u"ok");
  ASSERT_TRUE(box);
  box->width = 0;
  EXPECT_EQ(duplicateTitleBox(&live_, box.get()), nullptr);

  // Rescaled into a frame of 0.4 times the width, a box 1 pixel wide has none left.
  useLive(geometry(1, 1, 288, 576));
  loggerCaptureClear();
  EXPECT_FALSE(readMade(jsonBox(BOX_MAGIC, R"("width": 1, "height": 20)", 0, {jsonChar(0xE004, 6400)})));
  EXPECT_EQ(level3Events("src\\text"), 1u);
}

// ---- TitleBoxFormat ----

TEST_F(Boxes, WrittenBoxReadsTheSameInPython) {
  struct Case {
    uint32_t newGui;
    int cursor;  // 0: none
  };
  for (const Case& c : {Case{1, 2}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "useNewGui " << c.newGui);
    setMode(c.newGui, 0);
    BoxPtr box = newBox(u"Hi!");
    ASSERT_TRUE(box);
    box->x = 100;
    box->y = 50;
    box->z = -3;
    box->shadowDistance = 6;
    box->lineCount = 2;
    box->lines[1].y = 44;
    box->lines[1].firstChar = charAt(box.get(), 2);
    box->reserved[75] = 0xEE;
    if (box->extension) box->extension->backgroundOffsetY = -12;
    charAt(box.get(), 3)->size = 0x2340;
    box->cursor = c.cursor ? charAt(box.get(), c.cursor) : nullptr;

    const std::string file = path("box.bin");
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_EQ(writeTitleBox(f, box.get()), 1);
    std::fclose(f);
    EXPECT_EQ(box->x, 100);
    EXPECT_EQ(box->y, 50);

    FieldMap dumped = pythonDump("box", file);
    EXPECT_EQ(dumped["magic"], std::to_string(BOX_MAGIC));
    EXPECT_EQ(dumped["cursor"], std::to_string(c.cursor));
    EXPECT_EQ(dumped["count"], "4");
    TitleBox expected = *box;
    expected.x = 100 - live_.offsetX;
    expected.y = 50 - live_.offsetY;
    for (const auto& [name, value] : boxFields(expected, box->extension)) {
      const bool ext = name.rfind("ext.", 0) == 0;
      EXPECT_PRED2(sameValue, dumped[ext ? name : "box." + name], value) << name;
    }
    EXPECT_EQ(dumped.count("ext.flags"), c.newGui ? 1u : 0u);
    for (int i = 0; i < 4; ++i) {
      const std::string prefix = "char[" + std::to_string(i) + "].";
      EXPECT_EQ(dumped[prefix + "magic"], std::to_string(CHAR_MAGIC));
      TitleChar* ch = charAt(box.get(), i + 1);
      for (const auto& [name, value] : charFields(*ch, ch->extension))
        EXPECT_PRED2(sameValue, dumped[prefix + name], value) << prefix << name;
      EXPECT_EQ(dumped.count(prefix + "ext.effectFlags"), c.newGui ? 1u : 0u);
    }
  }
}

TEST_F(Boxes, WriteStopsAtTheFirstShortWrite) {
  setMode(1, 0);
  BoxPtr box = newBox(u"ab");
  ASSERT_TRUE(box);
  const size_t head = 4 + TITLE_BOX_STORED_SIZE + 4 + TITLE_BOX_EXT_STORED_SIZE + 4;
  const size_t perChar = 4 + TITLE_CHAR_STORED_SIZE + TITLE_CHAR_EXT_STORED_SIZE;
  const size_t whole = head + 3 * perChar;
  std::vector<char> buffer(whole + 16);
  for (size_t room : {size_t(0), size_t(2), size_t(4 + 100), head - 6, head - 2, head + 3, head + 1000,
                      head + perChar + 1690, whole - 1, whole}) {
    SCOPED_TRACE(room);
    FILE* f = fmemopen(buffer.data(), std::max<size_t>(room, 1), "w");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    if (room == 0) std::fputc('x', f);
    EXPECT_EQ(writeTitleBox(f, box.get()), room == whole ? 1 : 0);
    std::fclose(f);
  }
  loggerCaptureClear();
  EXPECT_EQ(writeTitleBox(nullptr, box.get()), 0);
  EXPECT_EQ(writeTitleBox(stdout, nullptr), 0);
  EXPECT_EQ(level3Events("src\\text"), 2u);
}

TEST_F(Boxes, StoredCursorPositionPicksTheCursor) {
  const std::vector<std::string> chars = {jsonChar(0xE004, 6400), jsonChar('a', 6400), jsonChar('b', 6400)};
  struct Case {
    uint32_t stored;
    int expected;
  };
  for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{99, 3}}) {
    SCOPED_TRACE(c.stored);
    BoxPtr box = readMade(jsonBox(BOX_MAGIC, R"("width": 50, "height": 20)", c.stored, chars));
    ASSERT_TRUE(box);
    EXPECT_EQ(codesOf(box.get()), std::u16string(u"\xE004" u"ab"));
    EXPECT_EQ(box->cursor, charAt(box.get(), c.expected));
    EXPECT_EQ(box->firstVisible, nullptr);
  }
  BoxPtr empty = readMade(jsonBox(BOX_MAGIC, "", 0, {}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->cursor, nullptr);
}

TEST_F(Boxes, OlderBoxesStoredTheShadowDirectionOneLower) {
  struct Case {
    uint32_t magic;
    int32_t direction;  // -1: not a box
  };
  for (const Case& c : {Case{0x9E700104, 4}, Case{0x9E700105, 4}, Case{0x9E700106, 3}, Case{0x9E700107, -1},
                        Case{0x9E700303, -1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.magic);
    loggerCaptureClear();
    BoxPtr box = readMade(jsonBox(c.magic, R"("shadowDirection": 3)", 0, {jsonChar(0xE004, 6400)}));
    if (c.direction < 0) {
      EXPECT_FALSE(box);
      EXPECT_EQ(level3Events("src\\text"), 1u);
    } else {
      ASSERT_TRUE(box);
      EXPECT_EQ(box->shadowDirection, c.direction);
    }
  }
}

TEST_F(Boxes, GeometryIsRescaledFromTheStoredDocument) {
  struct Case {
    const char* what;
    TitleDocument live;
    const TitleDocument* stored;
    int32_t x, y, width, height, shadow, size, widthSize;
  };
  // Stored: x -5, y 21, 101 x 51, shadow 7, size 6401, width size 6403 in 720 x 576 at scale 1.
  const TitleDocument noFrame = geometry(1, 1, 0, 0);
  const Case cases[] = {
      {"same geometry", geometry(1, 1, 720, 576), &stored_, -5, 21, 101, 51, 7, 6401, 6403},
      {"half frame height", geometry(1, 1, 720, 288), &stored_, -5, 11, 101, 26, 4, 3200, 6403},
      {"double x scale", geometry(2, 1, 720, 576), &stored_, -10, 21, 202, 51, 7, 6401, 6403},
      {"half frame width", geometry(1, 1, 360, 576), &stored_, -3, 21, 51, 51, 7, 6401, 3201},
      {"frame and scale", geometry(0.5, 2, 1440, 576), &stored_, -5, 42, 101, 102, 14, 6401, 12806},
      // Without a stored geometry there is nothing to rescale from.
      {"no stored document", geometry(1, 1, 360, 288), nullptr, -5, 21, 101, 51, 7, 6401, 6403},
      {"stored frame 0", geometry(1, 1, 360, 288), &noFrame, -5, 21, 101, 51, 7, 6401, 6403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useLive(c.live);
    live_.offsetX = 40;
    live_.offsetY = 16;
    BoxPtr box = readFile(pythonMake(jsonBox(
        BOX_MAGIC,
        R"("x": -5, "y": 21, "width": 101, "height": 51, "shadowDistance": 7, "shadowDirection": 2)", 0,
        {jsonChar(0xE004, 6400), jsonChar('w', 6401, R"("widthSize": 6403)")})), c.stored);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->x, c.x + 40);
    EXPECT_EQ(box->y, c.y + 16);
    EXPECT_EQ(box->width, c.width);
    EXPECT_EQ(box->height, c.height);
    EXPECT_EQ(box->shadowDistance, c.shadow);
    EXPECT_EQ(charAt(box.get(), 2)->size, c.size);
    EXPECT_EQ(charAt(box.get(), 2)->widthSize, c.widthSize);
  }
}

TEST_F(Boxes, RescaledShadowsStayWithinTheGuiLimit) {
  struct Case {
    uint32_t newGui;
    int16_t lite;
    int32_t boxShadow;
    int32_t charShadow;
  };
  useLive(geometry(1, 1, 720, 1152));
  for (const Case& c : {Case{1, 0, 50, 50}, Case{0, 0, 20, -1}, Case{1, 1, 20, -1}}) {
    SCOPED_TRACE(testing::Message() << "useNewGui " << c.newGui << " liteMode " << c.lite);
    setMode(c.newGui, c.lite);
    BoxPtr box = readMade(jsonBox(BOX_MAGIC, R"("shadowDistance": 30)", 0,
                                  {jsonChar(0xE004, 6400, "", R"({"shadowDistance": 40})"),
                                   jsonChar('s', 6400, "", R"({"shadowDistance": 20})")}));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->shadowDistance, c.boxShadow);
    if (c.charShadow < 0) {
      EXPECT_EQ(charAt(box.get(), 1)->extension, nullptr);
    } else {
      EXPECT_EQ(charAt(box.get(), 1)->extension->shadowDistance, c.charShadow);
      EXPECT_EQ(charAt(box.get(), 2)->extension->shadowDistance, 40);
    }
  }
}

TEST_F(Boxes, ExtensionsAreKeptOnlyInTheFullGui) {
  const std::string storedExt = R"({"flags": 1, "backgroundOffsetX": 7, "maskFill.textureScale": 12})";
  const std::vector<std::string> chars = {
      jsonChar(0xE004, 6400, "", R"({"effectFlags": 16, "textFlags": 1})"), jsonChar('q', 6400)};
  struct Case {
    uint32_t newGui;
    const char* ext;
    uint32_t flags;  // 0xFF: no extension
  };
  const Case cases[] = {
      {1, storedExt.c_str(), BOX_EXT_MASK_ON},
      {1, "null", BOX_EXT_BACKGROUND_ON},
      {0, storedExt.c_str(), 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "useNewGui " << c.newGui << " ext " << c.ext);
    setMode(c.newGui, 0);
    BoxPtr box = readMade(jsonBox(BOX_MAGIC, "", 2, chars, c.ext));
    ASSERT_TRUE(box);
    // What a dropped extension leaves behind must not shift the characters.
    EXPECT_EQ(codesOf(box.get()), std::u16string(u"\xE004" u"q"));
    if (c.flags == 0xFF) {
      EXPECT_EQ(box->extension, nullptr);
      EXPECT_EQ(charAt(box.get(), 1)->extension, nullptr);
      continue;
    }
    ASSERT_NE(box->extension, nullptr);
    EXPECT_EQ(box->extension->flags, c.flags);
    if (c.flags == BOX_EXT_BACKGROUND_ON) {
      EXPECT_EQ(box->extension->maskFill.fillType, FILL_LIBRARY_TEXTURE);
      EXPECT_EQ(settingsPath(box->extension->maskFill.textureSettings), BOX_DEFAULT_MASK);
      EXPECT_EQ(prefsOf(box->extension->maskFill.textureSettings).transparency, 0);
    } else {
      EXPECT_EQ(box->extension->backgroundOffsetX, 7);
      EXPECT_EQ(box->extension->maskFill.textureScale, 12);
    }
    EXPECT_EQ(charAt(box.get(), 1)->extension->effectFlags, uint32_t(EFFECT_DROP_SHADOW));
    EXPECT_EQ(charAt(box.get(), 1)->extension->textFlags, 1u);
  }
}

TEST_F(Boxes, ClassicCharactersGainTheirEffectsInTheFullGui) {
  struct Case {
    int32_t overlayMode;
    uint32_t mapping;
    int32_t shadow;
    uint32_t effects;
  };
  const Case cases[] = {
      {0, 0, 0, EFFECT_BORDER | EFFECT_DISTORTION},
      {1, 0, 6, EFFECT_MASK | EFFECT_BORDER | EFFECT_DISTORTION | EFFECT_DROP_SHADOW},
      {2, 1, 6, EFFECT_MASK | EFFECT_BORDER | EFFECT_DISTORTION | EFFECT_DROP_SHADOW},
  };
  setMode(1, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overlayMode);
    documentModified = 0;
    const std::string more = R"("overlayMode": )" + std::to_string(c.overlayMode) +
                             R"(, "overlayFolder": "forms_0000", "overlayFile": "star.png", "overlaySize": 33,)"
                             R"( "borderWidth": 4, "distortionAmount": 5, "uniqueId": 77,)"
                             R"( "styleCategory": "user_0001", "displayName": "N\u0000a\u0000")";
    const std::string fields = R"("shadowDistance": )" + std::to_string(c.shadow) +
                               R"(, "shadowDirection": 2, "shadowBlur": 3, "shadowFill.color": 305419896)";
    BoxPtr box = readMade(jsonBox(BOX_MAGIC_V5, fields, 0, {jsonChar('k', 6400, more)}));
    ASSERT_TRUE(box);
    TitleChar* ch = charAt(box.get(), 1);
    ASSERT_NE(ch->extension, nullptr);
    const TitleCharExt& ext = *ch->extension;
    EXPECT_EQ(ext.maskFill.fillType, FILL_LIBRARY_TEXTURE);
    EXPECT_EQ(settingsPath(ext.maskFill.textureSettings), "/imagepool/alpha/vexlin3ip/forms/star.png");
    EXPECT_EQ(ext.maskFill.mapping, c.mapping);
    EXPECT_EQ(ext.maskFill.textureScale, 33);
    EXPECT_EQ(ext.effectFlags, c.effects);
    EXPECT_EQ(ext.shadowDistance, c.shadow);
    EXPECT_EQ(ext.shadowDirection, 3);  // the version 5 box's direction, turned
    EXPECT_EQ(ext.shadowBlur, 3);
    EXPECT_EQ(ext.shadowFill.color, 305419896u);
    EXPECT_EQ(ch->uniqueId, 0u);
    EXPECT_EQ(ch->styleCategory[0], 0);
    EXPECT_EQ(ch->displayName[0], 0);
    EXPECT_EQ(documentModified, 1u);
  }
}

TEST_F(Boxes, TextureFilesBecomeLibraryTexturesInGeneration3) {
  const std::string fields =
      R"("background.fillType": 2, "background.textureFolder": "flora_0000",)"
      R"( "background.textureFile": "leaf_01.jpg", "shadowFill.fillType": 2,)"
      R"( "shadowFill.textureFolder": "my_0001", "shadowFill.textureFile": "s.png")";
  const std::string faces =
      R"("face.fillType": 2, "face.textureFolder": "concrete_0000", "face.textureFile": "c.jpg",)"
      R"( "side.fillType": 0, "side.textureFolder": "wood_0000", "side.textureFile": "w.jpg")";
  // Both the old files and the library pictures that replace them exist.
  for (const char* picture :
       {"/programs/lettrino/textures/flora_0000/leaf_01.jpg", "/programs/lettrino/textures/my_0001/s.png",
        "/programs/lettrino/textures/concrete_0000/c.jpg", "/imagepool/color/vexlin3ip/flora/flora_01.jpg",
        "/imagepool/color/vexlin3ip/my_0001/s.png", "/imagepool/color/vexlin3ip/concrete/c.jpg"})
    installPicture(picture);
  struct Case {
    uint32_t newGui;
    int16_t lite;
    bool upgraded;
  };
  for (const Case& c : {Case{1, 0, true}, Case{1, 1, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "useNewGui " << c.newGui << " liteMode " << c.lite);
    setMode(c.newGui, c.lite);
    documentModified = 0;
    BoxPtr box = readMade(jsonBox(BOX_MAGIC, fields, 0, {jsonChar('t', 6400, faces)}));
    ASSERT_TRUE(box);
    TitleChar* ch = charAt(box.get(), 1);
    if (!c.upgraded) {
      EXPECT_EQ(box->background.fillType, FILL_TEXTURE_FILE);
      EXPECT_EQ(ch->face.fillType, FILL_TEXTURE_FILE);
      EXPECT_EQ(documentModified, 0u);
      continue;
    }
    EXPECT_EQ(box->background.fillType, FILL_LIBRARY_TEXTURE);
    EXPECT_EQ(settingsPath(box->background.textureSettings), "/imagepool/color/vexlin3ip/flora/flora_01.jpg");
    EXPECT_EQ(box->shadowFill.fillType, FILL_LIBRARY_TEXTURE);
    EXPECT_EQ(settingsPath(box->shadowFill.textureSettings), "/imagepool/color/vexlin3ip/my_0001/s.png");
    EXPECT_EQ(ch->face.fillType, FILL_LIBRARY_TEXTURE);
    EXPECT_EQ(settingsPath(ch->face.textureSettings), "/imagepool/color/vexlin3ip/concrete/c.jpg");
    // Only texture files are mapped; a colour keeps the names it carries.
    EXPECT_EQ(ch->side.fillType, FILL_COLOR);
    EXPECT_STREQ(ch->side.textureFolder, "wood_0000");
    EXPECT_EQ(documentModified, 1u);
  }
}

TEST_F(Boxes, ZeroWidthSizeMeansTheSize) {
  BoxPtr box = readMade(jsonBox(BOX_MAGIC, "", 0,
                                {jsonChar(0xE004, 0x2200, R"("widthSize": 0)"),
                                 jsonChar('z', 0x2200, R"("widthSize": 1)")}));
  ASSERT_TRUE(box);
  EXPECT_EQ(charAt(box.get(), 1)->widthSize, 0x2200);
  EXPECT_EQ(charAt(box.get(), 2)->widthSize, STORED_MIN_SIZE26);
}

TEST_F(Boxes, DamagedBoxesFailWithoutLeaks) {
  setMode(1, 0);
  const std::string file = pythonMake(jsonBox(
      BOX_MAGIC_V4, R"("width": 80, "height": 30)", 1,
      {jsonChar(0xE004, 6400, "", R"({"effectFlags": 1})"), jsonChar('d', 6400)}, R"({"flags": 3})"));
  const std::vector<uint8_t> whole = bytesOf(file);
  const size_t head = 4 + TITLE_BOX_STORED_SIZE;
  const size_t chars = head + 4 + TITLE_BOX_EXT_STORED_SIZE + 4;
  struct Case {
    size_t length;
    size_t logged;
  };
  const Case cases[] = {
      {0, 0},
      {3, 0},
      {head - 1, 0},
      {head + 2, 0},
      {head + 4 + 100, 0},
      {chars - 1, 1},                                // the count
      {chars + 2, 1},                                // a character's magic
      {chars + 4 + 1679, 1},                         // its record
      {chars + 4 + 1680 + 683, 1},                   // its extension
      {chars + 2 * 4 + 1680 + 684 + 1000, 1},        // the second record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    save(path("cut.bin"), std::vector<uint8_t>(whole.begin(), whole.begin() + c.length));
    loggerCaptureClear();
    EXPECT_FALSE(readFile(path("cut.bin"), &stored_));
    EXPECT_EQ(level3Events("src\\text"), c.logged);
  }
  EXPECT_TRUE(readFile(file, &stored_));

  // A count far beyond the bytes ends at the first short read.
  std::vector<uint8_t> greedy(whole.begin(), whole.begin() + chars);
  for (int i = 1; i <= 4; ++i) greedy[chars - i] = 0xFF;
  save(path("greedy.bin"), greedy);
  EXPECT_FALSE(readFile(path("greedy.bin"), &stored_));

  loggerCaptureClear();
  EXPECT_EQ(readTitleBox(&live_, &stored_, nullptr), nullptr);
  EXPECT_EQ(level3Events("src\\text"), 1u);
}

TEST_F(Boxes, WrittenBoxReadsBackInAnotherDocument) {
  setMode(1, 0);
  BoxPtr box = newBox(u"rt");
  ASSERT_TRUE(box);
  box->x = 140;
  box->y = 66;
  box->cursor = charAt(box.get(), 2);
  charAt(box.get(), 2)->extension->effectFlags = EFFECT_3D;
  const std::string file = path("rt.bin");
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_EQ(writeTitleBox(f, box.get()), 1);
  std::fclose(f);

  // The same title shown with its picture placed elsewhere on the screen.
  TitleDocument saved = live_;
  initList(&saved.textureCache);
  live_.offsetX = 0;
  live_.offsetY = 100;
  BoxPtr back = readFile(file, &saved);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, 100);
  EXPECT_EQ(back->y, 150);
  EXPECT_EQ(back->width, box->width);
  EXPECT_EQ(codesOf(back.get()), codesOf(box.get()));
  EXPECT_EQ(back->cursor, charAt(back.get(), 2));
  EXPECT_EQ(charAt(back.get(), 2)->extension->effectFlags, uint32_t(EFFECT_3D));
  // Every character read is rendered, and the box has its picture.
  EXPECT_NE(charAt(back.get(), 3)->charImage, nullptr);
  ASSERT_NE(back->boxImage, nullptr);
  EXPECT_EQ(back->boxImage->width, back->width);
  EXPECT_EQ(std::memcmp(&back->background, &box->background, sizeof(SurfaceFill)), 0);
}

TEST(LegacyPaths, OldFoldersMapToStockCategories) {
  struct Case {
    bool mask;
    const char* folder;
    const char* file;
    const char* path;
  };
  const Case cases[] = {
      {false, "concrete_0000", "concrete_03.jpg", "/imagepool/color/vexlin3ip/concrete/concrete_03.jpg"},
      {false, "metal_plates_0000", "p.jpg", "/imagepool/color/vexlin3ip/plates/p.jpg"},
      {false, "flora_0000", "leaf_01.jpg", "/imagepool/color/vexlin3ip/flora/flora_01.jpg"},
      {false, "flora_0000", "leaf_long_name.jpg", "/imagepool/color/vexlin3ip/flora/flora_long_n"},
      {false, "textile_0000", "textil_01.jpg", "/imagepool/color/vexlin3ip/textile/textile_01.jpg"},
      {false, "wood_0000", "leaf_01.jpg", "/imagepool/color/vexlin3ip/wood/leaf_01.jpg"},
      {false, "mine_0002", "x.png", "/imagepool/color/vexlin3ip/mine_0002/x.png"},
      {true, "geometric_0000", "circle_01.png", "/imagepool/alpha/vexlin3ip/geometric/circle_01.png"},
      {true, "forms_0000", "leaf_01.png", "/imagepool/alpha/vexlin3ip/forms/leaf_01.png"},
      {true, "concrete_0000", "a.png", "/imagepool/alpha/vexlin3ip/concrete_0000/a.png"},
  };
  for (const Case& c : cases) {
    char out[LEGACY_PATH_SIZE];
    (c.mask ? mapLegacyMaskPath : mapLegacyTexturePath)(out, c.folder, c.file);
    EXPECT_STREQ(out, c.path);
  }
}

}  // namespace

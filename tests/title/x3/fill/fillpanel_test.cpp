// The fill editor's panel and colour page on the headless toolkit: where the
// panel lies, what each surface shows, the hue track and the saturation and
// luminance field in the framebuffer's YUV words against the Python model,
// the compositing of the previews and the page switch.
#include <sstream>

#include "../x3fixture.h"
#include "fillfixture.h"
#include "filleditor.h"
#include "logger_capture.h"

using namespace x3test;

namespace {

bool shown(VgHandle gadget) {
  QnguiGadgetInfo i;
  return gadget && qnguiGadget(gadget, &i);
}

class FillPanel : public FullRun {
 protected:
  // A panel record for the surface over a copy of the fill, opened.
  FillEditorPanel* open(uint32_t surface, SurfaceFill& fill) {
    panel_ = FillEditorPanel{};
    panel_.placement = panelPlacement;
    panel_.surfaceId = surface;
    EXPECT_EQ(openFillEditorPanel(&panel_, basePanel, &fill.fillType, &fill.color, &fill.textureSettings,
                                  &fill.mapping, &fill.textureScale, &scratch_[0], &scratch_[1]),
              1);
    return &panel_;
  }
  FillEditorPanel panel_;
  int32_t scratch_[2] = {};
};

TEST_F(FillPanel, LiesCentredOnAnEvenColumnAtTheTopOrTheBottom) {
  oneBox(u"ab");
  struct Case {
    int screenWidth;
    uint32_t placement;
  };
  for (const Case& c : {Case{1280, 1}, Case{1281, 0}, Case{1283, 1}}) {
    QnguiMetrics metrics;
    metrics.screenWidth = c.screenWidth;
    qnguiSetMetrics(metrics);
    panelPlacement = c.placement;
    visibleArea = {0, 10, int16_t(c.screenWidth - 1), 700};
    SurfaceFill fill{};
    FillEditorPanel* p = open(SURFACE_FACE, fill);
    EXPECT_EQ(p->rect[0] % 2, 0) << c.screenWidth;
    EXPECT_LE(std::abs(2 * p->rect[0] + p->rect[2] - c.screenWidth), 2) << c.screenWidth;
    if (c.placement)
      EXPECT_EQ(p->rect[1], 10);
    else
      EXPECT_EQ(p->rect[1] + p->rect[3] - 1, 700);
    ASSERT_NE(p->regionNode, nullptr);
    EXPECT_EQ(p->regionNode->x, p->rect[0]);
    EXPECT_EQ(p->regionNode->width, p->rect[2]);
    QnguiPanelInfo main;
    ASSERT_TRUE(qnguiPanel(p->mainPanel, &main));
    EXPECT_EQ(main.screenX, p->rect[0]);
    EXPECT_EQ(main.width, p->rect[2]);
    closeFillEditorPanel(p);
    EXPECT_EQ(countNodes(&openPanelRegions), 0u);
    EXPECT_FALSE(qnguiPanel(p->mainPanel, &main));
  }
}

TEST_F(FillPanel, EachSurfaceOpensOnThePageOfItsFillType) {
  oneBox(u"ab");
  struct Case {
    uint32_t surface, fillType;
    bool colorPage, colorButtonGreyed, positionButton, alphaSlider;
    long scaleMin;
  };
  const Case cases[] = {
      {SURFACE_FACE, FILL_COLOR, true, false, false, false, 0},
      {SURFACE_BORDER, FILL_TEXTURE_FILE, false, false, false, true, -90},
      {SURFACE_MASK, FILL_LIBRARY_TEXTURE, false, true, false, false, 1},
      {SURFACE_BOX_BACKGROUND, FILL_LIBRARY_TEXTURE, false, false, true, true, -75},
      {SURFACE_BOX_MASK, FILL_COLOR, true, true, false, false, 0},
  };
  for (const Case& c : cases) {
    SurfaceFill fill{};
    fill.fillType = c.fillType;
    fill.textureScale = c.scaleMin == 1 ? 50 : 0;
    FillEditorPanel* p = open(c.surface, fill);
    const uint32_t colorFlags = info(p->colorPageButton).flags;
    EXPECT_EQ((colorFlags & 2) != 0, c.colorButtonGreyed) << c.surface;
    EXPECT_EQ((colorFlags & 1) != 0, c.colorPage) << c.surface;
    EXPECT_EQ(fill.fillType, c.colorPage ? FILL_COLOR : FILL_LIBRARY_TEXTURE) << c.surface;
    EXPECT_EQ(p->hueSlider != 0 && shown(p->hueSlider), c.colorPage) << c.surface;
    if (!c.colorPage) {
      EXPECT_NE(p->textureRequest, nullptr);
      EXPECT_EQ(p->positionButton != 0, c.positionButton) << c.surface;
      EXPECT_EQ(p->textureAlphaSlider != 0, c.alphaSlider) << c.surface;
      EXPECT_EQ(info(p->scaleSlider).minimum, c.scaleMin) << c.surface;
      EXPECT_EQ(info(p->mappingPopup).rows.size(), c.surface == SURFACE_MASK ? 2u : 4u) << c.surface;
    }
    closeFillEditorPanel(p);
    EXPECT_EQ(p->textureRequest, nullptr);
  }
}

TEST_F(FillPanel, SwitchingTwiceAndClosingLeavesNoTextureState) {
  oneBox(u"ab");
  SurfaceFill fill{};
  FillEditorPanel* p = open(SURFACE_FACE, fill);
  switchFillEditorPage(p);
  EXPECT_EQ(fill.fillType, FILL_LIBRARY_TEXTURE);
  EXPECT_NE(p->textureRequest, nullptr);
  EXPECT_TRUE(shown(p->scaleSlider));
  switchFillEditorPage(p);
  EXPECT_EQ(fill.fillType, FILL_COLOR);
  EXPECT_EQ(p->textureRequest, nullptr);
  EXPECT_EQ(countNodes(&p->gridElements), 0u);
  EXPECT_TRUE(shown(p->hueSlider));
  closeFillEditorPanel(p);
}

TEST_F(FillPanel, TheColourSplitsClampedAndTheMatchingDefaultIsActive) {
  oneBox(u"ab");
  struct Case {
    uint32_t color;
    uint32_t activeDefault;
    uint8_t y;
    int8_t u, v;
    uint16_t hue;
    uint8_t saturation;
  };
  const Case cases[] = {
      {0x3E2A36FF, 4, 0x3E, -86, -74, 229, 85},  // default 4, green
      {0x808080FF, 0, 0x80, 0, 0, 0, 0},          // grey: hue 0
      {0xFF00FF40, 0, 235, -112, 112, 314, 114},  // outside the video range: clamped
  };
  for (const Case& c : cases) {
    SurfaceFill fill{};
    fill.color = c.color;
    FillEditorPanel* p = open(SURFACE_FACE, fill);
    EXPECT_EQ(p->activeDefault, c.activeDefault) << std::hex << c.color;
    if (c.activeDefault) {
      EXPECT_TRUE(info(p->defaultButtons[c.activeDefault - 1]).active);
    }
    EXPECT_EQ(p->lumaY, c.y);
    EXPECT_EQ(p->chromaU, c.u);
    EXPECT_EQ(p->chromaV, c.v);
    EXPECT_EQ(p->hue, c.hue) << std::hex << c.color;
    EXPECT_EQ(p->saturation, c.saturation) << std::hex << c.color;
    EXPECT_EQ(p->color, c.color);
    const QnguiGadgetInfo field = info(p->colorField);
    EXPECT_EQ(field.value, std::min<int>(c.saturation, 112));  // the field's range
    EXPECT_EQ(field.yValue, 251 - c.y);
    EXPECT_EQ(info(p->hueSlider).value, 359 - c.hue);
    EXPECT_EQ(info(p->alphaSlider).value, alphaPercent(uint8_t(c.color)));
    EXPECT_EQ(info(p->colorButton).color, c.color);
    closeFillEditorPanel(p);
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST_F(FillPanel, HueTrackAndFieldAreTheModelsYuvWords) {
  oneBox(u"ab");
  SurfaceFill fill{};
  fill.color = 0x51F05AFF;  // blue-ish: hue about 150
  FillEditorPanel* p = open(SURFACE_FACE, fill);
  const QnguiGadgetInfo track = info(p->hueSlider);
  // The track as the model draws it, one column a line.
  const auto model = lines(filltest::runModel("huetrack " + std::to_string(track.width)));
  ASSERT_EQ(model.size(), size_t(track.width));
  int mismatches = 0;
  for (const std::string& l : model) {
    int column = 0;
    unsigned word = 0;
    std::sscanf(l.c_str(), "%d %x", &column, &word);
    const uint32_t top = qnguiScreenPixel(track.screenX + column, track.screenY);
    const uint32_t bottom = qnguiScreenPixel(track.screenX + column, track.screenY + track.height - 1);
    if (top != word || bottom != word) {
      if (++mismatches < 4) ADD_FAILURE() << column << " " << std::hex << word << " " << top << " " << bottom;
    }
  }
  EXPECT_EQ(mismatches, 0);

  const QnguiGadgetInfo field = info(p->colorField);
  const auto rows = lines(filltest::runModel("field " + std::to_string(field.width) + " " +
                                             std::to_string(field.height) + " " + std::to_string(p->hue)));
  ASSERT_EQ(rows.size(), size_t(field.height));
  mismatches = 0;
  for (int r = 0; r < field.height; ++r) {
    std::istringstream in(rows[size_t(r)]);
    std::vector<unsigned> bytes;  // chroma << 8 | luma per column
    for (std::string cell; in >> cell;) bytes.push_back(unsigned(std::stoul(cell, nullptr, 16)));
    ASSERT_EQ(bytes.size(), size_t(field.width));
    for (int c = 0; c + 1 < field.width; c += 2) {
      const uint32_t u = bytes[size_t(c)] >> 8, v = bytes[size_t(c) + 1] >> 8;
      for (int k = 0; k < 2; ++k) {
        const uint32_t want = (bytes[size_t(c + k)] & 0xFF) << 24 | u << 16 | v << 8 | 0xFF;
        mismatches += qnguiScreenPixel(field.screenX + c + k, field.screenY + r) != want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(qnguiDumpPng(home_ + "/fill-colour-page.png"), 0);
  if (const char* keep = std::getenv("QN_KEEP_PNG")) qnguiDumpPng(std::string(keep) + "/fill-colour-page.png");
  closeFillEditorPanel(p);
}

TEST(FillComposite, AlphaDecidesBetweenCopyKeepAndMix) {
  struct Case {
    uint32_t source, destination, result;
  };
  const Case cases[] = {
      {0x20304000 | 252, 0x80808080, 0x20304000 | 252},
      {0x20304000 | 3, 0x80808080, 0x80808080},
      {0xFF000080, 0x00FF80FF, 0x807F3FFF},
  };
  for (const Case& c : cases) {
    OpImage* src = opAllocImage(2, 1, OP_IMAGE_YUVA, 0);
    OpImage* dst = opAllocImage(3, 2, OP_IMAGE_YUVA, 0);
    for (int i = 0; i < 2; ++i) reinterpret_cast<uint32_t*>(src->data)[i] = c.source;
    for (int r = 0; r < 2; ++r)
      for (int i = 0; i < 3; ++i) reinterpret_cast<uint32_t*>(dst->data + r * dst->bytesPerRow)[i] = c.destination;
    compositeImageOver(src, dst, 2, 1);  // the second source column falls outside
    const auto* row1 = reinterpret_cast<const uint32_t*>(dst->data + dst->bytesPerRow);
    EXPECT_EQ(row1[2], c.result) << std::hex << c.source;
    EXPECT_EQ(row1[1], c.destination);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(dst->data)[2], c.destination);
    opFreeImage(src);
    opFreeImage(dst);
  }
}

}  // namespace

namespace {

// Every format the scaler knows comes out as the same solid colour at the
// destination's size; another format is refused with a warning.
TEST(ScaleGuiImage, EachFormatScalesASolidColour) {
  qnguiReset();
  const VgHandle root = vgCreateRootPanelNew(0, 0, 64, 16, 0x20, 0, 0);
  vgShowPanel(root);
  const uint32_t white = 0xEB8080FF;
  int x = 0;
  for (uint32_t format : {0x4000u, 1u, 2u, 0x40u, 0x80u, 0x100u, 0x200u}) {
    GuiImage* two = vgAllocImage(2, 8, 4);
    ASSERT_NE(two, nullptr);
    for (int i = 0; i < 32; ++i) static_cast<uint32_t*>(two->data)[i] = white;
    GuiImage* source = vgConvertImage(two, format);
    GuiImage* destination = vgAllocImage(format, 4, 2);
    ASSERT_NE(source, nullptr) << format;
    ASSERT_NE(destination, nullptr) << format;
    EXPECT_EQ(scaleGuiImage(source, destination), 0) << std::hex << format;
    EXPECT_EQ(destination->width, 4);
    EXPECT_EQ(destination->flags & 0xFFFE7FC7, format);
    vgWriteImage(0, destination, x, 0);
    EXPECT_EQ(qnguiScreenPixel(x + 3, 1), white) << std::hex << format;
    x += 4;
    vgFreeImage(two);
    vgFreeImage(source);
    vgFreeImage(destination);
  }
  loggerCaptureClear();
  GuiImage* odd = vgAllocImage(0x1000, 4, 4);
  GuiImage* out = vgAllocImage(0x1000, 2, 2);
  EXPECT_EQ(scaleGuiImage(odd, out), -1);
  bool warned = false;
  for (const LogEvent& e : loggerCapturedFor(TITLE_MODULE)) warned |= e.level == 4 && e.line == 1474;
  EXPECT_TRUE(warned);
  vgFreeImage(odd);
  vgFreeImage(out);
  qnguiReset();
}

}  // namespace

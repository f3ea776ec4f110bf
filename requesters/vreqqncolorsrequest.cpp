// The colour-scheme requester of the generation-3 look: the look, the four
// scheme colours as hue, brightness and saturation on sliders whose tracks
// show the colours they lead to, the background image, a live preview and the
// named scheme files of each look.
//
// The toolkit holds the edited scheme only while the preview is drawn and gets
// the saved one back right after; the scheme is set for good only on OK. The
// background image changes live and is put back on Cancel.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "logger.h"
#include "qncommon/moderr.h"
#include "vreqbase.h"
#include "vreqcolorscheme.h"

namespace vreq {

namespace {

constexpr char kLogSource[] = "src\\vreqQNColorsRequest";
constexpr uint32_t kShortcut = 0x39;
constexpr uint32_t kPopupEntry = 0x1C;
constexpr uint32_t kPopupShow = 0x1B;
constexpr uint32_t kSliderSet = 0x82;
constexpr uint32_t kResetImage = 0x2b9;
constexpr size_t kPathChars = 300;
constexpr char kFactorySchemeMark[] = "korvel_default_0000";

// Look popup entries in order, and the look each stands for.
constexpr uint32_t kLookOfEntry[4] = {2, 1, 3, 4};
constexpr uint32_t kLookEntryText[4] = {0x77, 0x78, 0xce, 0xcf};
constexpr uint32_t kColourEntryText[4] = {0x4f, 0x50, 0xa6, 0x172};

int entryOfLook(uint32_t look) { return look == 1 ? 1 : look == 2 ? 0 : look == 3 ? 2 : 3; }

int warn(int level, int line) {
  loggerMessage(level, line, kLogSource, kModuleCode, " ");
  return -1;
}

struct Scheme {
  uint32_t look = 1;
  YuvaColor color[4] = {};
  SchemeNumbers n;
};

Scheme toolkitScheme() {
  Scheme s;
  s.look = static_cast<uint32_t>(vgGetGuiLook());
  vgGetQNColors3(&s.color[0], &s.color[1], &s.color[2], &s.color[3], &s.n.hue[0], &s.n.saturation[0],
                 &s.n.brightness[0], &s.n.hue[1], &s.n.saturation[1], &s.n.brightness[1], &s.n.hue[2],
                 &s.n.saturation[2], &s.n.brightness[2], &s.n.hue[3], &s.n.saturation[3], &s.n.brightness[3]);
  return s;
}

void setToolkitScheme(const Scheme& s, int confirmed) {
  vgSetGuiLook(static_cast<int>(s.look));
  vgSetQNColors3(s.color[0], s.n.hue[0], s.n.saturation[0], s.n.brightness[0], s.color[1], s.n.hue[1],
                 s.n.saturation[1], s.n.brightness[1], s.color[2], s.n.hue[2], s.n.saturation[2], s.n.brightness[2],
                 s.color[3], s.n.hue[3], s.n.saturation[3], s.n.brightness[3], confirmed);
}

// Opens the folder, or makes it; false when it neither exists nor can be made.
bool ensureDirectory(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

}  // namespace

ResImage* cloneResImage(const ResImage* image) {
  if (image == nullptr) return nullptr;
  auto* copy = static_cast<ResImage*>(std::calloc(1, sizeof(ResImage)));
  if (copy == nullptr) return nullptr;
  copy->width = image->width;
  copy->height = image->height;
  copy->flags = image->flags;
  const size_t count = static_cast<size_t>(image->width) * image->height;
  copy->pixels = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t) + 1));
  if (copy->pixels == nullptr) {
    std::free(copy);
    return nullptr;
  }
  if (count != 0 && image->pixels != nullptr) std::memcpy(copy->pixels, image->pixels, count * sizeof(uint32_t));
  return copy;
}

void freeClonedResImage(ResImage* image) {
  if (image == nullptr) return;
  std::free(image->pixels);
  std::free(image);
}

namespace {

class ColorSchemeRequester {
 public:
  explicit ColorSchemeRequester(ColorSchemeRequestDescriptor* desc) : desc_(desc) {}
  int run();

 private:
  int build();
  int failGadget(int line);
  void close(uint32_t result);
  int current() const { return static_cast<int>(library().currentSchemeColorIndex) - 1; }
  void drawHueTrack();
  void drawBrightnessTrack();
  void drawSaturationTrack();
  void fillSchemeSwatch();
  void drawSchemePreview();
  void afterPreview() { setToolkitScheme(saved_, 0); }
  void repaintAll();
  void slidersToCurrent();
  void setFactoryColour(int n);
  void factoryBackground(bool freeCopy);
  void changeBackground(uint32_t use, uint32_t kind);
  void archive();
  void lookChange(intptr_t entry);
  bool ok();

  ColorSchemeRequestDescriptor* desc_;
  RequestDescriptor request_{};
  SavedClip clip_;
  Scheme work_, saved_;
  uint32_t useAtOpening_ = 0, kindAtOpening_ = 0;
  ImagePool pointerPool_ = 0;
  ResImage* pointerImage_ = nullptr;
  GuiImage* resetImage_ = nullptr;
  VgHandle lookPopup_ = 0, resetAll_ = 0, colourPopup_ = 0, resetColour_ = 0, backgroundPopup_ = 0;
  VgHandle hueSlider_ = 0, brightnessSlider_ = 0, saturationSlider_ = 0, archiveButton_ = 0;
  Rect swatch_, preview_;
  int rowHeight_ = 0;
};

int ColorSchemeRequester::failGadget(int line) {
  close(2);
  loggerMessage(4, line, kLogSource, kModuleCode, " ");
  return qn::failWith(kErrorModule, 0x0A);
}

void ColorSchemeRequester::close(uint32_t result) {
  vreqDeleteRequest(&request_);
  if (resetImage_ != nullptr) vgFreeImage(resetImage_);
  resetImage_ = nullptr;
  if (pointerPool_ != 0) resFreeImages(pointerPool_);
  pointerPool_ = 0;
  pointerImage_ = nullptr;
  desc_->result = result;
  clip_.restore();
}

int ColorSchemeRequester::build() {
  const int w2 = vgConvertWidth(2), w4 = vgConvertWidth(4), w6 = vgConvertWidth(6), w20 = vgConvertWidth(20);
  const int h10 = vgConvertHeight(10), g = vgConvertGadgetWidth(32);
  const int f = vgGetFontHeightMonitor(vgGetDefaultMonitor()), fh = vgGetFontHeight(), a = vgGetAddHeight();
  const int r = f + a + 4;
  rowHeight_ = r;
  int labelColumn = 0;
  for (uint32_t id : {0x79u, 0x173u, 0x15eu, 0x174u, 0x175u, 0x51u}) {
    const XCHAR* t = vreqGetVelmReqString(id);
    labelColumn = std::max(labelColumn, (t ? vgTextLength(t) : 0) + 2 * w4 + w6);
  }
  const int innerWidth = labelColumn + 9 * g + 8 * w2 + 2 * w6 + 4;
  const int upperHeight = 2 * (w6 + 2) + 6 * r + 5 * w4;
  const int lowerTop = upperHeight + h10 + fh + a;
  const int lowerHeight = 8 * w6 + 2 * h10 + f + a + 20;

  request_.msgQueue = library().requesterEventQueue;
  request_.flags = 0x10001e;
  request_.title = vreqGetVelmReqString(0x4a);
  request_.width = static_cast<uint16_t>(innerWidth);
  request_.height = static_cast<uint16_t>(lowerTop + lowerHeight);
  if (vreqCreateRequest(&request_) != 0) {
    desc_->result = 2;
    warn(4, __LINE__);
    return qn::failWith(kErrorModule, 0x09);
  }
  const VgHandle panel = request_.panel;
  vgDrawBoxNew(panel, 0, 0, innerWidth - 1, upperHeight - 1, 4, 5, 0, 0);
  vgDrawBoxNew(panel, 0, lowerTop, innerWidth - 1, lowerTop + lowerHeight - 1, 4, 5, 0, 0);
  if (const XCHAR* caption = vreqGetVelmReqString(0x53))
    vgBoxText(panel, caption, w4, lowerTop - fh - a, vgTextLength(caption) + 2 * w4, fh + a, 0x11);

  auto rowY = [&](int k) { return w6 + 2 + k * (r + w4); };
  const int x = labelColumn + w6 + 2, width = 8 * g + 7 * w2;
  const ResImage* picture = resGetImage(vgGetGuiResource(), kResetImage);
  resetImage_ = picture != nullptr ? vgConvertResImage(picture) : nullptr;

  lookPopup_ =
      addTextPopup(panel, x, rowY(0), width, r, kLookEntryText, 4, entryOfLook(work_.look), vreqGetVelmReqString(0x79));
  if (lookPopup_ == 0) return failGadget(__LINE__);
  resetAll_ = vgAddImageButton(panel, x + width + w2, rowY(0), g, r, resetImage_, 0, nullptr);
  if (resetAll_ == 0) return failGadget(__LINE__);
  colourPopup_ = addTextPopup(panel, x, rowY(1), width, r, kColourEntryText, 4, current(), vreqGetVelmReqString(0x173));
  if (colourPopup_ == 0) return failGadget(__LINE__);
  resetColour_ = vgAddImageButton(panel, x + width + w2, rowY(1), g, r, resetImage_, 0, nullptr);
  if (resetColour_ == 0) return failGadget(__LINE__);
  uint32_t kinds[9];
  for (uint32_t i = 0; i < 9; ++i) kinds[i] = 0x15f + i;
  backgroundPopup_ =
      addTextPopup(panel, x, rowY(2), width, r, kinds, 9, work_.n.backgroundKind, vreqGetVelmReqString(0x15e));
  if (backgroundPopup_ == 0) return failGadget(__LINE__);
  const int c = current();
  hueSlider_ = vgAddImageSlider2(panel, x, rowY(3), width, r, -180, 180, work_.n.hue[c], vreqGetVelmReqString(0x174), 0,
                                 nullptr);
  if (hueSlider_ == 0) return failGadget(__LINE__);
  brightnessSlider_ = vgAddImageSlider2(panel, x, rowY(4), width, r, 0, 200, work_.n.brightness[c],
                                        vreqGetVelmReqString(0x175), 0, nullptr);
  if (brightnessSlider_ == 0) return failGadget(__LINE__);
  saturationSlider_ = vgAddImageSlider2(panel, x, rowY(5), width, r, 0, 200, work_.n.saturation[c],
                                        vreqGetVelmReqString(0x51), 0, nullptr);
  if (saturationSlider_ == 0) return failGadget(__LINE__);
  for (VgHandle h : {resetAll_, resetColour_}) {
    vgChangeElement(panel, h, 0x50, library().strings, 0);
    vgChangeElement(panel, h, 0x52, h == resetAll_ ? 0x179 : 0x176, 0);
  }

  const int swatchX = x + width + w2;
  vgDrawBoxNew(panel, swatchX, rowY(3), swatchX + g - 1, rowY(3) + 3 * r + 2 * w4 - 1, 11, 0, 0, 0);
  swatch_ = {swatchX + 4, rowY(3) + 4, swatchX + g - 5, rowY(3) + 3 * r + 2 * w4 - 5};
  const int fx0 = w6 + 2, fy0 = lowerTop + w6 + 2;
  const int fx1 = innerWidth - 1 - (w6 + 2), fy1 = lowerTop + lowerHeight - 1 - (w6 + 2);
  vgDrawBoxNew(panel, fx0, fy0, fx1, fy1, 11, 0, 0, 0);
  preview_ = {fx0 + 4, fy0 + 4, fx1 - 4, fy1 - 4};

  VgRect root{};
  vgGetPanelRect(request_.rootPanel, &root);
  vgSetClipRect(request_.rootPanel, 0, 0, root.width - 1, root.height - 1);
  const int ax = w20 + w6 + 2, ay = root.height - w6 - 6 - h10 - f - a;
  vgDrawBoxNew(request_.rootPanel, ax - 2, ay - 2, ax + 4 * g + 3 * w2 + 1, ay + r + 1, 4, 5, 0, 0);
  const XCHAR* archiveText = vreqGetVelmReqString(0x7a);
  archiveButton_ =
      vgAddTextButton(request_.rootPanel, ax, ay, 4 * g + 3 * w2, r, archiveText ? archiveText : u"", 0, nullptr);
  if (archiveButton_ == 0) return failGadget(__LINE__);

  const struct {
    VgHandle panel, gadget;
    XCHAR key;
  } shortcuts[] = {
      {panel, lookPopup_, u't'},        {panel, resetAll_, u'e'},         {panel, colourPopup_, u'c'},
      {panel, resetColour_, u'd'},      {panel, backgroundPopup_, u'o'},  {panel, hueSlider_, u'h'},
      {panel, brightnessSlider_, u'b'}, {panel, saturationSlider_, u's'}, {request_.rootPanel, archiveButton_, u'a'}};
  for (const auto& s : shortcuts) vgChangeElement(s.panel, s.gadget, kShortcut, s.key, 0);

  vgLoadBackgroundImageCopy(vgGetDefaultMonitor(), static_cast<int>(work_.n.backgroundKind));
  pointerPool_ = resLoadImages("velmgui_mousepointer");
  if (pointerPool_ != 0)
    pointerImage_ = vgGetScaledMPImage(pointerPool_, 10, 0, static_cast<int>(std::trunc(r * 2.4)), 2);
  return 0;
}

struct TrackBox {
  int x, y, w, h;
};

TrackBox trackOf(VgHandle panel, VgHandle slider) {
  return {
      static_cast<int>(vgGetElementInfo(panel, slider, 0x41)), static_cast<int>(vgGetElementInfo(panel, slider, 0x42)),
      static_cast<int>(vgGetElementInfo(panel, slider, 0x43)), static_cast<int>(vgGetElementInfo(panel, slider, 0x44))};
}

void paintColumns(const TrackBox& b, const std::function<YuvaColor(int)>& colourOf) {
  vgDisableRefresh(1);
  const YuvaColor saved = vgGetColorYUV();
  for (int i = 0; i < b.w; ++i) {
    vgSetColorYUV(colourOf(i));
    vgLine(0, b.x + i, b.y, b.x + i, b.y + b.h - 1);
  }
  vgSetColorYUV(saved);
  vgEnableRefresh(1);
}

uint32_t chromaWord(int32_t u, int32_t v) {
  return static_cast<uint32_t>(std::clamp(u + 128, 0, 255)) << 16 |
         static_cast<uint32_t>(std::clamp(v + 128, 0, 255)) << 8 | 0xFFu;
}

void ColorSchemeRequester::drawHueTrack() {
  const TrackBox b = trackOf(request_.panel, hueSlider_);
  paintColumns(b, [&](int i) {
    const double angle = b.w > 1 ? i * 360.0 / (b.w - 1) * 3.1415926 / 180.0 : 0.0;
    const auto u = static_cast<uint32_t>((std::sin(angle) + 1.0) * 112.0 + 16.0);
    const auto v = static_cast<uint32_t>((std::cos(angle) + 1.0) * 112.0 + 16.0);
    return 180u << 24 | u << 16 | v << 8 | 0xFFu;
  });
}

void ColorSchemeRequester::drawBrightnessTrack() {
  const int c = current();
  const TrackBox b = trackOf(request_.panel, brightnessSlider_);
  int32_t u = 0, v = 0;
  vgCalcUVFromHSNew(work_.n.saturation[c] * 112 / 200, work_.n.hue[c] + 180, &u, &v);
  const double step = b.w > 0 ? 256.0 / b.w : 0.0;
  double y = 0;
  paintColumns(b, [&](int) {
    const auto luma = static_cast<uint32_t>(std::min(255.0, y));
    y += step;
    return luma << 24 | chromaWord(u, v);
  });
}

void ColorSchemeRequester::drawSaturationTrack() {
  const int c = current();
  const TrackBox b = trackOf(request_.panel, saturationSlider_);
  const auto luma = static_cast<uint32_t>(std::clamp(work_.n.brightness[c] * 255 / 200, 0, 255));
  const double step = b.w > 0 ? 112.0 / b.w : 0.0;
  double chroma = 0;
  paintColumns(b, [&](int) {
    int32_t u = 0, v = 0;
    vgCalcUVFromHSNew(static_cast<int32_t>(chroma), work_.n.hue[c] + 180, &u, &v);
    chroma += step;
    return luma << 24 | chromaWord(u, v);
  });
}

void ColorSchemeRequester::fillSchemeSwatch() {
  const int c = current();
  const YuvaColor saved = vgGetColorYUV();
  vgSetColorYUV(vgCalcYUVAFromHBSNew(work_.n.hue[c], work_.n.brightness[c], work_.n.saturation[c], 255));
  vgRectFill(request_.panel, swatch_.x0, swatch_.y0, swatch_.x1, swatch_.y1);
  vgSetColorYUV(saved);
}

void ColorSchemeRequester::drawSchemePreview() {
  const VgHandle panel = request_.panel;
  const int w6 = vgConvertWidth(6), w20 = vgConvertWidth(20), h10 = vgConvertHeight(10), g = vgConvertGadgetWidth(32);
  vgDisableRefresh(1);
  const YuvaColor saved = vgGetColorYUV();
  for (int n = 0; n < 4; ++n)
    work_.color[n] = vgCalcYUVAFromHBSNew(work_.n.hue[n], work_.n.brightness[n], work_.n.saturation[n], 255);
  vgWaitTOF();
  setToolkitScheme(work_, 0);
  vgFillBackgroundPR(panel, preview_.x0, preview_.y0, preview_.x1, preview_.y1, static_cast<int>(work_.n.backgroundUse),
                     static_cast<int>(work_.n.backgroundKind));
  const Rect f1{preview_.x0 + w6 + 2 + w20, preview_.y0 + w6 + 2 + h10, preview_.x1 - (w6 + 2 + w20),
                preview_.y1 - (w6 + 2 + h10)};
  const int inset = 2 * w6 + 2;
  const Rect f2{f1.x0 + inset, f1.y0 + inset, f1.x1 - inset, f1.y1 - inset};
  vgDrawBoxNew(panel, f1.x0, f1.y0, f1.x1, f1.y1, 4, 5, 0, 0);
  vgDrawBoxNew(panel, f2.x0, f2.y0, f2.x1, f2.y1, 1, 2, 0, 0);
  vgSetColorYUV(vgGetNewGuiColorYUV(1));
  vgBoxText(panel, u"Ombrevistal", f2.x0, f2.y0, f2.x1 - f2.x0 + 1, f2.y1 - f2.y0 + 1, 0x51);
  if (pointerImage_ != nullptr) {
    if (ResImage* tinted = cloneResImage(pointerImage_)) {
      vgColorMPImage(tinted, work_.n.hue[3], work_.n.saturation[3], work_.n.brightness[3]);
      vgWriteResImage(panel, tinted, f2.x0 + 6 * g, f2.y0 - rowHeight_ / 2);
      freeClonedResImage(tinted);
    }
  }
  vgSetColorYUV(saved);
  vgEnableRefresh(1);
}

void ColorSchemeRequester::repaintAll() {
  drawHueTrack();
  drawSaturationTrack();
  drawBrightnessTrack();
  fillSchemeSwatch();
  drawSchemePreview();
}

void ColorSchemeRequester::slidersToCurrent() {
  const int c = current();
  vgChangeElement(request_.panel, hueSlider_, kSliderSet, static_cast<uintptr_t>(work_.n.hue[c]), 1);
  vgChangeElement(request_.panel, brightnessSlider_, kSliderSet, static_cast<uintptr_t>(work_.n.brightness[c]), 1);
  vgChangeElement(request_.panel, saturationSlider_, kSliderSet, static_cast<uintptr_t>(work_.n.saturation[c]), 1);
}

void ColorSchemeRequester::setFactoryColour(int n) {
  work_.color[n] = vgRGB2YUV(factorySchemeRgb(work_.look, n));
  vgCalcHBSFromYUVANew(work_.color[n], &work_.n.hue[n], &work_.n.brightness[n], &work_.n.saturation[n], nullptr);
}

// The factory background, use 1 and kind 6, loaded at once.
void ColorSchemeRequester::factoryBackground(bool busy) {
  if (busy) vgBusyPointer();
  work_.n.backgroundUse = 1;
  work_.n.backgroundKind = 6;
  vgSetBackgroundImageUse(1);
  vgSetBackgroundImageType(6);
  vgLoadBackgroundImages(6);
  vgLoadBackgroundImageCopy(vgGetDefaultMonitor(), 6);
  if (busy) vgStandardPointer();
  vgChangeElement(request_.panel, backgroundPopup_, kPopupShow, 6, 1);
}

void ColorSchemeRequester::changeBackground(uint32_t use, uint32_t kind) {
  vgBusyPointer();
  vgSetBackgroundImageUse(static_cast<int>(use));
  vgSetBackgroundImageType(static_cast<int>(kind));
  vgLoadBackgroundImages(static_cast<int>(kind));
  vgLoadBackgroundImageCopy(vgGetDefaultMonitor(), static_cast<int>(kind));
  vgStandardPointer();
}

void ColorSchemeRequester::archive() {
  ArchivesRequestDescriptor choice{vreqGetVelmReqString(0x7b), 0};
  if (vreqArchivesRequest(&choice) != 0) return;
  const uint32_t answer = choice.result;
  if (answer != VREQ_ARCHIVE_LOAD && answer != VREQ_ARCHIVE_SAVE && answer != VREQ_ARCHIVE_DELETE) return;
  static constexpr uint32_t kTitles[3][4] = {
      {0x7c, 0x7d, 0xd0, 0xd1}, {0x7e, 0x7f, 0xd2, 0xd3}, {0x80, 0x81, 0xd4, 0xd5}};
  const int lookColumn = work_.look >= 1 && work_.look <= 3 ? static_cast<int>(work_.look) - 1 : 3;
  const std::string directory = schemeLookDirectory(work_.look);
  char path[kPathChars + 8] = {};
  XCHAR displayName[kPathChars + 1] = {};
  FileRequestDescriptor file{};
  file.directory = directory.c_str();
  file.path = path;
  file.pathMax = kPathChars;
  file.displayName = displayName;
  file.displayNameMax = kPathChars;
  file.mode = answer - 3;
  file.title = vreqGetVelmReqString(kTitles[answer - 4][lookColumn]);
  if (vreqFileRequest(&file) != 0 || file.result != 1) return;
  if (answer == VREQ_ARCHIVE_SAVE) {
    writeColorSchemeFile(path, sizeof path, work_.n);
    return;
  }
  if (answer == VREQ_ARCHIVE_DELETE) {
    std::strcat(path, ".cos");
    if (std::remove(path) != 0) warn(4, __LINE__);
    return;
  }
  const uint32_t useBefore = work_.n.backgroundUse, kindBefore = work_.n.backgroundKind;
  if (readColorSchemeFile(work_.look, path, sizeof path, &work_.n) != 1) {
    warn(4, __LINE__);
    return;
  }
  if (std::strstr(path, kFactorySchemeMark) != nullptr) {
    work_.n.backgroundUse = 1;
    work_.n.backgroundKind = 6;
  }
  if ((work_.n.backgroundUse != useBefore || work_.n.backgroundKind != kindBefore) && work_.n.backgroundKind != 0)
    changeBackground(work_.n.backgroundUse, work_.n.backgroundKind);
  vgChangeElement(request_.panel, backgroundPopup_, kPopupShow, work_.n.backgroundKind, 1);
  slidersToCurrent();
  repaintAll();
  afterPreview();
}

void ColorSchemeRequester::lookChange(intptr_t entry) {
  work_.look = entry >= 0 && entry < 4 ? kLookOfEntry[entry] : 4;
  for (int n = 0; n < 4; ++n) setFactoryColour(n);
  slidersToCurrent();
  drawHueTrack();
  drawSaturationTrack();
  drawBrightnessTrack();
  fillSchemeSwatch();
  factoryBackground(true);
}

bool ColorSchemeRequester::ok() {
  const int y2 = static_cast<int>(work_.color[1] >> 24), y3 = static_cast<int>(work_.color[2] >> 24);
  if (std::abs(y2 - y3) <= 20) {
    TextRequestDescriptor text{};
    text.title = vreqGetVelmReqString(0x177);
    text.text = vreqGetVelmReqString(0x178);
    text.flags = TEXTREQ_OK;
    vreqTextRequest(&text);
    return false;
  }
  bool changed = work_.look != saved_.look;
  for (int n = 0; n < 4; ++n)
    changed = changed || work_.color[n] != saved_.color[n] || work_.n.hue[n] != saved_.n.hue[n] ||
              work_.n.saturation[n] != saved_.n.saturation[n] || work_.n.brightness[n] != saved_.n.brightness[n];
  if (changed) {
    desc_->flags |= 1;
    setToolkitScheme(work_, 1);
  }
  if (work_.n.backgroundKind != kindAtOpening_) desc_->flags |= 1;
  if (work_.n.backgroundKind != 0) {
    vgLoadBackgroundImages(static_cast<int>(work_.n.backgroundKind));
    vgSetBackgroundImageUse(1);
  } else {
    vgSetBackgroundImageUse(0);
  }
  vgSaveBackgroundSettings();
  close(1);
  return true;
}

int ColorSchemeRequester::run() {
  const std::string root =
      std::string(std::getenv("QNHOME") ? std::getenv("QNHOME") : "") + "/velmorande/save/colschemes";
  for (const char* sub : {"", "/qn", "/korvel", "/kxday", "/kxnight"}) {
    if (!ensureDirectory(root + sub)) return warn(3, __LINE__);
  }
  clip_ = SavedClip::save();
  work_ = saved_ = toolkitScheme();
  useAtOpening_ = static_cast<uint32_t>(vgGetBackgroundImageUse());
  kindAtOpening_ = useAtOpening_ != 0 ? static_cast<uint32_t>(vgGetBackgroundImageType()) : 0;
  work_.n.backgroundUse = saved_.n.backgroundUse = useAtOpening_;
  work_.n.backgroundKind = saved_.n.backgroundKind = kindAtOpening_;
  if (library().currentSchemeColorIndex < 1 || library().currentSchemeColorIndex > 4)
    library().currentSchemeColorIndex = 1;
  if (build() != 0) return -1;
  repaintAll();
  afterPreview();

  for (;;) {
    GuiMessage msg;
    receiveRequesterMessage(&msg);
    if (msg.type == GUI_MSG_QUIT || msg.type == GUI_MSG_WINDOW_CLOSED) {
      desc_->flags &= ~1u;
      vgSetBackgroundImageUse(static_cast<int>(useAtOpening_));
      vgLoadBackgroundImages(static_cast<int>(kindAtOpening_));
      close(2);
      return 0;
    }
    if (msg.type != GUI_MSG_GADGET) {
      passOnMessage(msg);
      continue;
    }
    const VgHandle id = msg.u.gadget.id;
    const int32_t value = msg.u.gadget.value;
    const int c = current();
    if (id == hueSlider_) {
      work_.n.hue[c] = value;
      drawSaturationTrack();
      drawBrightnessTrack();
      fillSchemeSwatch();
    } else if (id == brightnessSlider_) {
      work_.n.brightness[c] = value;
      drawSaturationTrack();
      fillSchemeSwatch();
    } else if (id == saturationSlider_) {
      work_.n.saturation[c] = value;
      drawBrightnessTrack();
      fillSchemeSwatch();
    } else if (id == backgroundPopup_) {
      const auto kind = static_cast<uint32_t>(vgGetElementInfo(request_.panel, backgroundPopup_, kPopupEntry));
      work_.n.backgroundKind = kind;
      work_.n.backgroundUse = kind != 0 ? 1 : 0;
      if (kind != 0 && kind != kindAtOpening_) changeBackground(1, kind);
    } else if (id == colourPopup_) {
      const intptr_t entry = vgGetElementInfo(request_.panel, colourPopup_, kPopupEntry);
      library().currentSchemeColorIndex = static_cast<uint32_t>(std::clamp<intptr_t>(entry, 0, 3) + 1);
      slidersToCurrent();
      drawSaturationTrack();
      drawBrightnessTrack();
      fillSchemeSwatch();
    } else if (id == archiveButton_) {
      archive();
      continue;
    } else if (id == resetColour_ || id == resetAll_) {
      for (int n = 0; n < 4; ++n)
        if (id == resetAll_ || n == c) setFactoryColour(n);
      if (id == resetAll_ || c == 0) factoryBackground(false);
      slidersToCurrent();
      drawHueTrack();
      drawSaturationTrack();
      drawBrightnessTrack();
      fillSchemeSwatch();
    } else if (id == lookPopup_) {
      lookChange(vgGetElementInfo(request_.panel, lookPopup_, kPopupEntry));
    } else if (id == request_.okGadget) {
      if (ok()) return 0;
    } else if (id == request_.cancelGadget) {
      vgSetBackgroundImageUse(static_cast<int>(useAtOpening_));
      vgLoadBackgroundImages(static_cast<int>(kindAtOpening_));
      close(2);
      return 0;
    } else {
      continue;
    }
    drawSchemePreview();
    afterPreview();
  }
}

}  // namespace

}  // namespace vreq

using namespace vreq;

int32_t vreqQNColorsRequest(ColorSchemeRequestDescriptor* desc) {
  if (desc == nullptr) {
    loggerMessage(4, __LINE__, kLogSource, kModuleCode, " ");
    return qn::failWith(kErrorModule, 0x01);
  }
  ColorSchemeRequester requester(desc);
  return requester.run();
}

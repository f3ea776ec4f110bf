// The title job of the sample host: a stored title is loaded through the
// exported title API by its id, its tree of pages, boxes and lines walked and
// printed, and every box and line drawn into a frame of the host's own, which
// is written as PNG for a person to look at. Without QNHOME a sample title is
// written first by the fixture generator into a new installation, the title
// job's folder, where the editing sessions run too.
#include "titledemo.h"

#include <dlfcn.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lettrino.h"
#include "workfolder.h"

namespace {

constexpr uint32_t kDemoTitleId = 0x5A17;

struct Api {
  decltype(&titleSetDocumentScale) setDocumentScale;
  decltype(&titleLoadDocument) loadDocument;
  decltype(&titleUnloadDocument) unloadDocument;
  decltype(&titleBoxDimension) boxDimension;
  decltype(&titleCreateLineImage) createLineImage;
  decltype(&titlePenPosition) penPosition;
  decltype(&titleDrawText) drawText;
  decltype(&titleDrawBox) drawBox;
  decltype(&opAllocImage) allocImage;
  decltype(&opFreeImage) freeImage;
};

template <typename Fn>
bool find(void* handle, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return fn != nullptr;
}

uint8_t clampByte(double v) { return uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

}  // namespace

// YUVA words (Y in bits 31-24, U, V, alpha in bits 7-0) to RGBA rows, over
// black so that transparent parts read as such.
bool writeYuvaPng(const OpImage* image, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  std::vector<uint8_t> row(size_t(image->width) * 4);
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32_t(image->width), uint32_t(image->height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image->height; ++y) {
      const uint8_t* src = image->data + size_t(y) * image->bytesPerRow;
      for (int x = 0; x < image->width; ++x) {
        const uint32_t w = uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 | uint32_t(src[4 * x + 2]) << 16 |
                           uint32_t(src[4 * x + 3]) << 24;
        const double Y = 1.164 * (double(w >> 24) - 16);
        const double U = double((w >> 16) & 0xFF) - 128;
        const double V = double((w >> 8) & 0xFF) - 128;
        row[4 * x] = clampByte(Y + 1.596 * V);
        row[4 * x + 1] = clampByte(Y - 0.392 * U - 0.813 * V);
        row[4 * x + 2] = clampByte(Y + 2.017 * U);
        row[4 * x + 3] = uint8_t(w & 0xFF);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return std::fclose(file) == 0 && ok;
}

namespace {

// A temporary installation holding the sample title, made by the fixture
// generator beside this program.
bool makeSampleInstallation(const std::string& libraryDir, std::string& root) {
  root = makeJobFolder("title");
  if (root.empty()) return false;
  setenv("QNHOME", root.c_str(), 1);
  const std::string tool = libraryDir.substr(0, libraryDir.rfind('/')) + "/bin/titlefixture";
  const std::string command = "'" + tool + "' " + std::to_string(kDemoTitleId) + " > /dev/null";
  return std::system(command.c_str()) == 0;
}

bool findApi(const std::string& libraryDir, Api& a) {
  void* lib = dlopen((libraryDir + "/libLettrino.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  return lib && find(lib, "titleSetDocumentScale", a.setDocumentScale) &&
         find(lib, "titleLoadDocument", a.loadDocument) && find(lib, "titleUnloadDocument", a.unloadDocument) &&
         find(lib, "titleBoxDimension", a.boxDimension) && find(lib, "titleCreateLineImage", a.createLineImage) &&
         find(lib, "titlePenPosition", a.penPosition) && find(lib, "titleDrawText", a.drawText) &&
         find(lib, "titleDrawBox", a.drawBox) && find(RTLD_DEFAULT, "opAllocImage", a.allocImage) &&
         find(RTLD_DEFAULT, "opFreeImage", a.freeImage);
}

}  // namespace

int drawStoredTitle(const std::string& libraryDir, uint32_t titleId, const std::string& png) {
  Api a{};
  if (!findApi(libraryDir, a)) {
    std::printf("  the title API cannot be found\n");
    return 1;
  }
  a.setDocumentScale(720, 288);
  void* doc = a.loadDocument(titleId);
  if (!doc) {
    std::printf("  title %08x cannot be loaded\n", titleId);
    return 1;
  }
  OpImage* frame = a.allocImage(720, 576, 1, 0);
  if (!frame) {
    a.unloadDocument(doc);
    return 1;
  }
  auto* docNode = reinterpret_cast<TitleDocNode*>(TITLE_NODE_OF(doc));
  std::printf("  title %08x: %u page(s), visible origin (%d, %d)\n", titleId, docNode->pageCount,
              docNode->originX, docNode->originY);
  int failures = 0;
  // The first page is drawn; every page is listed.
  for (TitleNodeHeader* p = docNode->header.firstChild; p; p = p->next) {
    auto* page = reinterpret_cast<TitlePageNode*>(p);
    const bool draw = p == docNode->header.firstChild;
    std::printf("  page %u\n", page->pageIndex);
    for (TitleNodeHeader* b = p->firstChild; b; b = b->next) {
      auto* box = reinterpret_cast<TitleBoxNode*>(b);
      uint32_t width = 0, height = 0;
      a.boxDimension(TITLE_HANDLE_OF(b), &width, &height);
      // Box rectangles are relative to the visible origin, y in frame lines.
      const int32_t boxX = box->x0 / 64 + box->originX;
      const int32_t boxY = box->y0 / 64 + 2 * box->originY;
      std::printf("    box %ux%u at (%d, %d), background kind %u\n", width, height, boxX, boxY,
                  box->backgroundKind);
      if (draw && a.drawBox(frame, TITLE_HANDLE_OF(b), boxX * 64, boxY * 64) != TITLE_OK) ++failures;
      for (TitleNodeHeader* l = b->firstChild; l; l = l->next) {
        auto* line = reinterpret_cast<TitleLineNode*>(l);
        int32_t end = 0;
        a.penPosition(TITLE_HANDLE_OF(l), &end, line->charCount ? line->charCount - 1u : 0u);
        std::printf("      line %u: %u character(s), pen from %.2f to %.2f, baseline %.2f\n", line->lineIndex,
                    line->charCount, line->xStart / 64.0, end / 64.0, line->baselineY / 64.0);
        if (!draw || line->charCount == 0) continue;
        // The line image tells where in the box the line stands.
        OpImage* place = a.createLineImage(TITLE_HANDLE_OF(l), 0, line->charCount);
        if (!place) {
          ++failures;
          continue;
        }
        if (a.drawText(frame, TITLE_HANDLE_OF(l), (boxX + place->xOffset) * 64, (boxY + place->yOffset) * 64, 0,
                       line->charCount) != TITLE_OK)
          ++failures;
        a.freeImage(place);
      }
    }
  }
  if (writeYuvaPng(frame, png))
    std::printf("  frame written to %s\n", png.c_str());
  else
    ++failures;
  a.freeImage(frame);
  a.unloadDocument(doc);
  return failures == 0 ? 0 : 1;
}

int runTitleDemo(const std::string& libraryDir) {
  std::printf("title API: drawing a stored title\n");
  std::string root;
  if (const char* home = std::getenv("QNHOME")) {
    root = home;
  } else if (!makeSampleInstallation(libraryDir, root)) {
    std::printf("  no sample title could be made\n");
    return 1;
  }
  return drawStoredTitle(libraryDir, kDemoTitleId, root + "/title.png");
}

// A rescan racing a render, a font-list walk and a code walk: run under
// ThreadSanitizer (make test-tsan TSAN_TESTS=fonts) and AddressSanitizer.
#include <atomic>
#include <chrono>
#include <thread>

#include "font_fixture.h"

using namespace fonttest;

namespace {

class FontRaceTest : public FontHome {};

TEST_F(FontRaceTest, RescanRacesRenderAndWalks) {
  installUser(std::string(dejavuDir()) + "/DejaVuSans.ttf", "DejaVuSans.ttf");
  for (int i = 0; i < 8; ++i) installUser(fixtureFont("QnSymbol.ttf"), numbered("s", i, ".ttf"));
  installSystem(fixtureFont("QnPlain.ttf"), "Plain.ttf");
  describe("rinfo.dat", "#FONTDESCRIPTION\nPlain.ttf 0 0 Described\n");
  start();
  std::atomic<bool> stop{false};
  std::atomic<int> renders{0}, walks{0}, rescans{0};
  std::thread renderer([&] {
    FList* list = ftspNewFList();
    std::vector<uint32_t> px(64 * 24);
    FtspImage image{0, 64, 24, 0, px.data(), 0x2};
    while (!stop) {
      ftspRenderString(list, &image, u"Race", u"DejaVu Sans Book", 12);
      ftspRenderString(list, &image, u"Race", nullptr, 10);
      ftspRenderStringFn(list, &image, u"Fn", fixtureFont("QnPlain.ttf").c_str(), 12);
      ++renders;
      // The mutex is not fair: a pause lets the rescans in.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ftspDeleteFList(list);
  });
  std::thread walker([&] {
    FList* list = ftspNewFList();
    uint16_t code;
    uintptr_t value;
    while (!stop) {
      ftspResetFList(list);
      while (ftspGetNextFontName(list) != nullptr) {
        ftspGetFListAttr(list, FTSP_ATTR_GLYPH_COUNT, &value);
        for (int i = 0; i < 3 && ftspGetNextUnicode(list, &code) == 0; ++i) {
        }
      }
      ftspIsSymbolFont(u"QnSymbol");
      ftspGetDefFontName();
      ftspCheckFont(fixtureFont("QnPlain.ttf").c_str());
      ++walks;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ftspDeleteFList(list);
  });
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ftspRescanFontList(), 0);
    if (i % 5 == 0) ftspCloseAllFaces();
    ++rescans;
  }
  // Let the workers get some rounds in against the last rebuilt list.
  while (renders < 20 || walks < 5) std::this_thread::yield();
  stop = true;
  renderer.join();
  walker.join();
  EXPECT_EQ(rescans, 20);
}

}  // namespace

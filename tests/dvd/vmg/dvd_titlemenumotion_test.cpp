// The title menu with motion: VIDEO_TS.VOB multiplexed from streams that
// ffmpeg makes at test time, its NAV packs read by libdvdread's parser, its
// streams by ffprobe, its button overlay by libavcodec's sub-picture decoder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../dvd_test_support.h"
#include "logger_capture.h"
#include "motion_streams.h"
#include "scratch.h"
#include "titlemenumotion.h"

namespace fs = std::filesystem;
using muxtest::Bytes;

namespace {

std::string g_folder;
motiontest::Streams g_pal;  // 24 pictures: two VOBUs
motiontest::Streams g_long;  // 48 pictures: four VOBUs
bool g_streams = false;

class TitleMenuMotion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = scratchFolder("qnmotiontitle");
    g_streams = !g_folder.empty() && motiontest::makeStreams(g_folder, 24, false, &g_pal);
    if (g_streams) {
      fs::create_directories(g_folder + "/long");
      g_streams = motiontest::makeStreams(g_folder + "/long", 48, false, &g_long);
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(g_folder);
    dvdResetLibraryState();
  }
  void SetUp() override {
    if (!g_streams) FAIL() << "ffmpeg could not make the menu streams";
    ctx = newContext();
    ASSERT_NE(ctx, nullptr);
  }
  std::string vob() const { return g_folder + "/VIDEO_TS.VOB"; }
  ContextPtr ctx;
};

// A chain of units of the given sizes; the bytes after each size word are
// only carried, never decoded.
std::vector<uint8_t> fakeChain(const std::vector<uint32_t>& sizes) {
  std::vector<uint8_t> chain;
  for (uint32_t size : sizes) {
    chain.push_back(static_cast<uint8_t>(size >> 8));
    chain.push_back(static_cast<uint8_t>(size));
    for (uint32_t i = 2; i < size; ++i) chain.push_back(static_cast<uint8_t>(i * 7));
  }
  chain.push_back(0);
  chain.push_back(0);
  return chain;
}

uint64_t command(const btni_t& b) {
  uint64_t c = 0;
  for (int i = 0; i < 8; ++i) c = c << 8 | b.cmd.bytes[i];
  return c;
}

uint64_t jumpToVmgChain(uint32_t pgc) { return 0x3006000000C00000ull | uint64_t{pgc} << 32; }

TEST_F(TitleMenuMotion, HighlightNamesTheTitleButtonsInEveryVobu) {
  struct Case {
    const char* name;
    uint32_t level, titles, intro;
    std::vector<uint32_t> units;
    uint32_t buttons, mode, forcedSelect;
    std::vector<uint32_t> targets;  // VMG menu chain of buttons 1.. (0: an absent button)
  } cases[] = {
      {"three titles", 1, 3, 0, {600}, 3, 0x1000, 0, {2, 3, 4}},
      {"intro title without button", 1, 3, 1, {600}, 2, 0x1000, 0, {3, 4}},
      {"host-placed buttons", 2, 3, 1, {600}, 18, 0x1000, 2, {2, 0, 4}},
      {"letterbox group", 2, 2, 0, {600, 500}, 18, 0x2000, 0, {2, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx = newContext();
    for (uint32_t t = 1; t <= c.titles; ++t) ASSERT_EQ(dvdvInsertTitle(ctx.get(), static_cast<int>(t), u"T"), 0);
    ctx->interfaceLevel = c.level;
    ctx->introMode = c.intro;
    ctx->titleMenuSelectionColour = 0x9F877C99;
    ctx->titleMenuActionColour = 0x5FAE8471;
    if (c.level >= 2) {
      for (uint32_t b = 0; b < 18; ++b) {
        TitleMenuButton& slot = ctx->titleButtons[b];
        slot = TitleMenuButton{60 + 100 * (b % 6), 80 + 150 * (b / 6), 140 + 100 * (b % 6), 180 + 150 * (b / 6),
                               b != 1, b == 0 ? 0x01020304u : 0u, 0};
      }
    }
    std::vector<uint8_t> chain = fakeChain(c.units);
    ASSERT_EQ(createTitleMenuVob(ctx.get(), g_pal.video.c_str(), nullptr, vob().c_str(), chain.data(), nullptr, 0), 0);
    std::vector<motiontest::Nav> navs = motiontest::navPacks(muxtest::readFile(vob()));
    ASSERT_EQ(navs.size(), 2u);
    for (size_t i = 0; i < navs.size(); ++i) {
      const hli_t& hli = navs[i].pci.hli;
      EXPECT_EQ(hli.hl_gi.hli_ss, i == 0 ? 1 : 2) << i;
      EXPECT_EQ(hli.hl_gi.hli_s_ptm, 20733u);
      EXPECT_EQ(hli.hl_gi.hli_e_ptm, 20733u + 24 * 3600);
      EXPECT_EQ(hli.hl_gi.btn_se_e_ptm, 20733u + 24 * 3600);
      EXPECT_EQ(hli.hl_gi.btn_ns, c.buttons);
      EXPECT_EQ(hli.hl_gi.nsl_btn_ns, c.buttons);
      EXPECT_EQ(hli.hl_gi.fosl_btnn, c.forcedSelect);
      EXPECT_EQ(hli.hl_gi.btngr_ns << 12 | hli.hl_gi.btngr1_dsp_ty << 8 | hli.hl_gi.btngr2_dsp_ty << 4 |
                    hli.hl_gi.btngr3_dsp_ty,
                c.mode);
      // Colour 1 carries the contrast nibbles of the two colour words.
      EXPECT_EQ(hli.btn_colit.btn_coli[0][0], 0x42149FF0u);
      EXPECT_EQ(hli.btn_colit.btn_coli[0][1], 0x52155FF0u);
      EXPECT_EQ(hli.btn_colit.btn_coli[1][0], 0u);
      for (size_t b = 0; b < c.targets.size(); ++b) {
        const btni_t& button = hli.btnit[b];
        if (c.targets[b] == 0) {
          EXPECT_EQ(button.btn_coln, 1) << b;
          EXPECT_EQ(button.x_start, 0u) << b;
          EXPECT_EQ(command(button), 0u) << b;
          continue;
        }
        EXPECT_EQ(command(button), jumpToVmgChain(c.targets[b])) << b;
        const TitleMenuButton& slot = ctx->titleButtons[c.level >= 2 ? b : b + c.intro];
        EXPECT_EQ(button.x_start, slot.xStart) << b;
        EXPECT_EQ(button.x_end, slot.xEnd + 1) << b;
        EXPECT_EQ(button.y_start, slot.yStart) << b;
        EXPECT_EQ(button.y_end, slot.yEnd) << b;
      }
      if (c.level >= 2) {
        // The neighbour word names them from its high byte down.
        EXPECT_EQ(hli.btnit[0].up, 1);
        EXPECT_EQ(hli.btnit[0].down, 2);
        EXPECT_EQ(hli.btnit[0].left, 3);
        EXPECT_EQ(hli.btnit[0].right, 4);
      } else {
        // Found by search: the row of titles runs left to right.
        EXPECT_EQ(hli.btnit[0].right, 2);
        EXPECT_EQ(hli.btnit[0].left, 1);
      }
      if (c.units.size() == 2) {
        // The letterbox group: the same button squeezed into 6/8 of the height below the bar.
        const btni_t& wide = hli.btnit[18];
        EXPECT_EQ(wide.x_start, ctx->titleButtons[0].xStart);
        EXPECT_EQ(wide.y_start, 6 * ctx->titleButtons[0].yStart / 8 + 72);
        EXPECT_EQ(wide.y_end, (6 * ctx->titleButtons[0].yEnd + 9) / 8 + 72);
        EXPECT_EQ(hli.btnit[19].btn_coln, 1);
        EXPECT_EQ(hli.btnit[19].x_start, 0u);
      }
    }
  }
}

// NTSC: the highlight ends after 30 pictures of 3,003 ticks and the
// letterbox group sits 60 lines down.
TEST_F(TitleMenuMotion, NtscTimesAndLetterboxOffset) {
  motiontest::Streams ntsc;
  ASSERT_TRUE(motiontest::makeStreams(g_folder, 30, true, &ntsc));
  dvdvSetVideoMode(ctx.get(), 1);
  dvdvInsertTitle(ctx.get(), 1, u"T");
  ctx->interfaceLevel = 2;
  ctx->titleMenuAspect = 1;
  ctx->titleButtons[0] = TitleMenuButton{100, 100, 200, 180, 1, 0, 0};
  std::vector<uint8_t> chain = fakeChain({700, 600});
  ASSERT_EQ(createTitleMenuVob(ctx.get(), ntsc.video.c_str(), ntsc.pcm.c_str(), vob().c_str(), chain.data(), nullptr,
                               1),
            0);
  EXPECT_EQ(ctx->titleMenuLength, 30u);
  std::vector<motiontest::Nav> navs = motiontest::navPacks(muxtest::readFile(vob()));
  ASSERT_EQ(navs.size(), 2u);
  const hli_t& hli = navs[1].pci.hli;
  EXPECT_EQ(hli.hl_gi.hli_e_ptm, 20733u + 30 * 3003);
  EXPECT_EQ(hli.hl_gi.btngr_ns, 2);
  EXPECT_EQ(hli.hl_gi.btngr1_dsp_ty, 1);
  EXPECT_EQ(hli.hl_gi.btngr2_dsp_ty, 2);
  EXPECT_EQ(hli.btnit[18].y_start, 6 * 100 / 8 + 60);
  EXPECT_EQ(hli.btnit[18].y_end, (6 * 180 + 9) / 8 + 60);
  EXPECT_EQ(navs[1].pci.pci_gi.vobu_s_ptm, 20733u + 15 * 3003);
}

TEST_F(TitleMenuMotion, SubPicturePacksFollowTheFirstNavPack) {
  dvdvInsertTitle(ctx.get(), 1, u"T");
  std::vector<uint8_t> chain = fakeChain({5000});
  ASSERT_EQ(createTitleMenuVob(ctx.get(), g_pal.video.c_str(), g_pal.pcm.c_str(), vob().c_str(), chain.data(),
                               nullptr, 1),
            0);
  const Bytes bytes = muxtest::readFile(vob());
  std::vector<muxtest::Pack> packs = muxtest::parseVob(bytes);
  ASSERT_GT(packs.size(), 5u);
  EXPECT_TRUE(packs[0].nav);
  const uint32_t payloads[] = {2016, 2024, 960};
  Bytes carried;
  for (int k = 1; k <= 3; ++k) {
    const muxtest::Pes& pes = packs[k].pes[0];
    EXPECT_EQ(pes.stream, 0xBD) << k;
    EXPECT_EQ(pes.substream, 0x20) << k;
    // parseVob skips an LPCM header; a sub-picture packet has one substream byte.
    const size_t start = pes.payloadStart - 6;
    EXPECT_EQ(pes.payloadEnd - start, payloads[k - 1]) << k;
    carried.insert(carried.end(), packs[k].bytes + start, packs[k].bytes + pes.payloadEnd);
    EXPECT_EQ(pes.hasPts, k == 1) << k;
  }
  EXPECT_EQ(packs[1].pes[0].pts, 20733u);
  ASSERT_EQ(packs[3].pes.size(), 2u);
  EXPECT_EQ(packs[3].pes[1].stream, 0xBE);
  EXPECT_EQ(carried, Bytes(chain.begin(), chain.end() - 2));
  for (size_t k = 4; k < packs.size(); ++k)
    for (const muxtest::Pes& pes : packs[k].pes) EXPECT_FALSE(pes.stream == 0xBD && pes.substream == 0x20) << k;
}

// Through the export: the title buttons' frames as the overlay, the audio as
// the disc's mode codes it; ffprobe finds the streams and every picture.
TEST_F(TitleMenuMotion, StreamsAndDiscResultsByAudioMode) {
  struct Case {
    const char* name;
    uint32_t audioMode;
    bool audio;
    const char* codec;
    uint32_t word;
  } cases[] = {
      {"LPCM", 0, true, "pcm_dvd", 0x8001},
      {"Layer II", 1, true, "mp2", 0x4001},
      {"silent", 0, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx = newContext();
    dvdvInsertTitle(ctx.get(), 1, u"A");
    dvdvInsertTitle(ctx.get(), 2, u"B");
    dvdvSetAudioMode(ctx.get(), c.audioMode);
    ASSERT_EQ(dvdvCreateMenuVOB(ctx.get(), g_long.video.c_str(), c.audio ? g_long.pcm.c_str() : nullptr,
                                vob().c_str(), nullptr),
              0);
    EXPECT_EQ(ctx->titleMenuLength, 48u);
    EXPECT_EQ(ctx->titleMenuAudio, c.word);
    EXPECT_EQ(ctx->titleMenuSpStreams, 1u);
    const Bytes bytes = muxtest::readFile(vob());
    std::vector<uint32_t> navSectors;
    for (const motiontest::Nav& nav : motiontest::navPacks(bytes)) {
      navSectors.push_back(nav.sector);
      EXPECT_EQ(nav.pci.pci_gi.nv_pck_lbn, nav.sector);
      EXPECT_EQ(nav.dsi.dsi_gi.vobu_c_idn, 1);
    }
    EXPECT_EQ(navSectors.size(), 4u);
    EXPECT_EQ(motiontest::mapEntries(ctx->titleMenuVobuMap), navSectors);

    const std::string streams = motiontest::probe("-show_entries stream=codec_name " + vob());
    EXPECT_NE(streams.find("codec_name=mpeg2video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=dvd_subtitle"), std::string::npos) << streams;
    if (c.codec != nullptr)
      EXPECT_NE(streams.find(std::string("codec_name=") + c.codec), std::string::npos) << streams;
    else
      EXPECT_EQ(streams.find("codec_type=audio"), std::string::npos) << streams;
    const std::string frames =
        motiontest::probe("-select_streams v -count_frames -show_entries stream=nb_read_frames " + vob());
    EXPECT_NE(frames.find("nb_read_frames=48"), std::string::npos) << frames;

    // The overlay decodes to the two title buttons' frames.
    Bytes unit;
    for (const muxtest::Pack& pack : muxtest::parseVob(bytes))
      for (const muxtest::Pes& pes : pack.pes)
        if (pes.stream == 0xBD && pes.substream == 0x20)
          unit.insert(unit.end(), pack.bytes + pes.payloadStart - 6, pack.bytes + pes.payloadEnd);
    DecodedSpu spu = decodeSpu(unit.data(), unit.size());
    ASSERT_TRUE(spu.ok);
    ASSERT_EQ(spu.width, 720);
    ASSERT_EQ(spu.y, 2);  // bitmap row 0 is picture line 2
    for (int t = 0; t < 2; ++t) {
      const TitleMenuButton& slot = ctx->titleButtons[t];
      const size_t corner = size_t{slot.yStart - 2} * 720 + slot.xStart;
      EXPECT_EQ(spu.indices[corner], 3) << t;
      EXPECT_EQ(spu.indices[corner + 20 * 720 + 40], 0) << t;  // inside the frame
    }
  }
}

TEST_F(TitleMenuMotion, FailuresLeaveTheModel) {
  dvdvInsertTitle(ctx.get(), 1, u"T");
  std::vector<uint8_t> oversized = fakeChain({53221});
  fs::remove(vob());
  EXPECT_EQ(createTitleMenuVob(ctx.get(), g_pal.video.c_str(), nullptr, vob().c_str(), oversized.data(), nullptr, 0),
            -1);
  EXPECT_FALSE(fs::exists(vob())) << "an oversized overlay touches no file";
  // The chain's units are counted before the first one is found too large.
  EXPECT_EQ(ctx->titleMenuSpStreams, 1u);
  std::vector<uint8_t> twoUnits = fakeChain({53221, 100});
  EXPECT_EQ(createTitleMenuVob(ctx.get(), g_pal.video.c_str(), nullptr, vob().c_str(), twoUnits.data(), nullptr, 0),
            -1);
  EXPECT_EQ(ctx->titleMenuSpStreams, 2u);
  const std::string missing = g_folder + "/no.m2v";
  EXPECT_EQ(createTitleMenuVob(ctx.get(), missing.c_str(), nullptr, vob().c_str(), nullptr, nullptr, 0), -1);
  EXPECT_EQ(ctx->titleMenuVobuMap, nullptr);
  EXPECT_EQ(ctx->titleMenuLength, 12u);
  EXPECT_EQ(dvdvCreateMenuVOB(nullptr, g_pal.video.c_str(), nullptr, vob().c_str(), nullptr), -1);
}

// A video input that is no MPEG-2 video stream makes neither a title menu
// nor a title set: both refuse it with the same errno.
TEST_F(TitleMenuMotion, VideoThatIsNotMpeg2IsRefusedLikeATitleSet) {
  Bytes noise(64 * 1024);
  uint32_t x = 12345;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  muxtest::writeFile(g_folder + "/noise.bin", noise);
  struct Case {
    const char* name;
    std::string file;
    std::string make;  // the ffmpeg encoder and format, or empty
  } cases[] = {
      {"random bytes", g_folder + "/noise.bin", ""},
      {"H.264", g_folder + "/menu.264", "-c:v libx264 -f h264"},
      {"MPEG-4 visual", g_folder + "/menu.m4v", "-c:v mpeg4 -g 12 -f m4v"},
  };
  const std::string disc = g_folder + "/refused";
  fs::create_directories(disc + "/VIDEO_TS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make.empty()) {
      ASSERT_EQ(muxtest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 24 " +
                                    c.make + " " + c.file + " 2>&1").status,
                0);
    }
    ctx = newContext();
    dvdvInsertTitle(ctx.get(), 1, u"T");
    errno = 0;
    EXPECT_EQ(dvdvCreateVTS(ctx.get(), c.file.c_str(), nullptr, disc.c_str(), 1, nullptr), -1);
    const int titleSetErrno = errno;
    EXPECT_EQ(titleSetErrno, 0x0341 << 16 | 12);
    errno = 0;
    EXPECT_EQ(dvdvCreateMenuVOB(ctx.get(), c.file.c_str(), nullptr, vob().c_str(), nullptr), -1);
    EXPECT_EQ(errno, titleSetErrno);
    EXPECT_EQ(ctx->titleMenuVobuMap, nullptr);
  }
}

// Inputs that are faulty but still make a playable disc: a video stream cut
// short inside its last picture, an audio file without samples. The title
// menu and the title set are kept, each fault is logged as a warning, and
// the host reads their count from the disc.
TEST_F(TitleMenuMotion, FaultyInputsAreKeptWarnedAndCounted) {
  Bytes video = muxtest::readFile(g_pal.video);
  size_t lastPicture = 0;
  for (size_t k = 0; k + 4 <= video.size(); ++k)
    if (video[k] == 0 && video[k + 1] == 0 && video[k + 2] == 1 && video[k + 3] == 0) lastPicture = k;
  ASSERT_GT(lastPicture, 0u);
  video.resize(lastPicture + (video.size() - lastPicture) / 2);
  const std::string cut = g_folder + "/cut.m2v", silent = g_folder + "/empty.pcm";
  muxtest::writeFile(cut, video);
  muxtest::writeFile(silent, Bytes());
  const std::string disc = g_folder + "/faulty";
  fs::create_directories(disc + "/VIDEO_TS");
  struct Case {
    const char* name;
    bool titleSet;  // else the title menu
    std::string video;
    const char* audio;
    uint32_t audioMode;
    uint32_t warnings;
  } cases[] = {
      {"menu, whole inputs", false, g_pal.video, g_pal.pcm.c_str(), 0, 0},
      {"menu, cut video", false, cut, g_pal.pcm.c_str(), 0, 1},
      {"menu, empty audio", false, g_pal.video, silent.c_str(), 0, 1},
      {"menu, both", false, cut, silent.c_str(), 1, 2},
      {"title set, whole inputs", true, g_pal.video, g_pal.pcm.c_str(), 0, 0},
      {"title set, cut video", true, cut, nullptr, 0, 1},
      {"title set, empty LPCM audio", true, g_pal.video, silent.c_str(), 0, 1},
      {"title set, empty audio for Layer II", true, g_pal.video, silent.c_str(), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctx = newContext();
    dvdvInsertTitle(ctx.get(), 1, u"T");
    dvdvSetAudioMode(ctx.get(), c.audioMode);
    loggerCaptureClear();
    const int made = c.titleSet ? dvdvCreateVTS(ctx.get(), c.video.c_str(), c.audio, disc.c_str(), 1, nullptr)
                                : dvdvCreateMenuVOB(ctx.get(), c.video.c_str(), c.audio, vob().c_str(), nullptr);
    ASSERT_EQ(made, 0);
    uint32_t counted = 99;
    ASSERT_EQ(dvdvGetDiscAttr(ctx.get(), DVDV_DISC_INPUT_WARNINGS, &counted), 0);
    EXPECT_EQ(counted, c.warnings);
    uint32_t warned = 0;
    for (const LogEvent& e : loggerCaptured())
      warned += e.level == 4 && (e.text.find("ends inside picture") != std::string::npos ||
                                 e.text.find("holds no samples") != std::string::npos);
    EXPECT_EQ(warned, c.warnings);
    // What was kept is what a reader takes: ffprobe finds the streams.
    const std::string kept = c.titleSet ? disc + "/VIDEO_TS/VTS_01_1.VOB" : vob();
    EXPECT_NE(motiontest::probe("-show_entries stream=codec_name -of csv=p=0 '" + kept + "'").find("mpeg2video"),
              std::string::npos);
  }
  // The count is the host's to read, not to set.
  EXPECT_EQ(dvdvSetDiscAttr(ctx.get(), DVDV_DISC_INPUT_WARNINGS, 0), -1);
}

}  // namespace
